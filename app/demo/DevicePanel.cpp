/*
 * Builds a grid with a name, a state text and buttons for each simulated device, and turns clicks
 * into calls on DemoDevices. The click handlers do not touch the widgets: a change in DemoDevices
 * calls back into Sync, which reads the state of every device again and sets texts and buttons
 * from it. A change made from elsewhere therefore shows up too.
 */
#include "app/demo/DevicePanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kNameColumn = 0;
constexpr int kStateColumn = 1;
constexpr int kFirstButtonColumn = 2;
constexpr int kLabelRowSpan = 1;
constexpr int kStateWidth = 190;

// The enclosure takes two rows: its three attach buttons on the first, detach and power-cycle on
// the second.
constexpr int kEnclosureRow = 0;
constexpr int kEnclosureSecondRow = 1;
constexpr int kOtherRow = 2;
constexpr int kPlainRow = 3;

std::size_t Index(DemoDevice device) {
    return static_cast<std::size_t>(device);
}

}  // namespace

DevicePanel::DevicePanel(DemoDevices& devices) : devices_(devices) {
    setWindowTitle(QStringLiteral("Simulated USB devices"));
    auto* grid = new QGridLayout(this);
    const struct {
        DemoDevice device;
        int row;
        const char* name;
    } rows[] = {{DemoDevice::Enclosure, kEnclosureRow, "Tolvi R9 enclosure (KVB760)"},
                {DemoDevice::OtherBridge, kOtherRow, "Korvant bridge of another family"},
                {DemoDevice::PlainDisk, kPlainRow, "USB disk, no bridge"}};
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(r.name), this), r.row, kNameColumn,
                        kLabelRowSpan, 1);
        auto* state = new QLabel(this);
        // Keeps the column from shrinking below this width when a text with a firmware version
        // gives way to "detached".
        state->setMinimumWidth(kStateWidth);
        grid->addWidget(state, r.row, kStateColumn);
        states_[Index(r.device)] = state;
    }

    // The attach buttons land in columns 2, 3 and 4. Their captions are plain text, so a changed
    // version constant needs its caption changed here as well.
    int column = kFirstButtonColumn;
    attachEnclosure_[0] =
        AddButton(kEnclosureRow, column++, "Attach on 00.02.00.09", "enclosure-attach-needs-update",
                  [](DemoDevices& d) { d.AttachEnclosure(EnclosureFirmware::NeedsUpdate); });
    attachEnclosure_[1] =
        AddButton(kEnclosureRow, column++, "Attach on 58.01.00.01", "enclosure-attach-up-to-date",
                  [](DemoDevices& d) { d.AttachEnclosure(EnclosureFirmware::UpToDate); });
    attachEnclosure_[2] =
        AddButton(kEnclosureRow, column++, "Attach on 00.02.00.10", "enclosure-attach-unsupported",
                  [](DemoDevices& d) { d.AttachEnclosure(EnclosureFirmware::Unsupported); });
    column = kFirstButtonColumn;
    detach_[Index(DemoDevice::Enclosure)] =
        AddButton(kEnclosureSecondRow, column++, "Detach", "enclosure-detach",
                  [](DemoDevices& d) { d.Detach(DemoDevice::Enclosure); });
    powerCycle_ = AddButton(kEnclosureSecondRow, column++, "Power-cycle", "enclosure-power-cycle",
                            [](DemoDevices& d) { d.PowerCycleEnclosure(); });

    attachOther_ = AddButton(kOtherRow, kFirstButtonColumn, "Attach", "other-attach",
                             [](DemoDevices& d) { d.Attach(DemoDevice::OtherBridge); });
    detach_[Index(DemoDevice::OtherBridge)] =
        AddButton(kOtherRow, kFirstButtonColumn + 1, "Detach", "other-detach",
                  [](DemoDevices& d) { d.Detach(DemoDevice::OtherBridge); });
    attachPlain_ = AddButton(kPlainRow, kFirstButtonColumn, "Attach", "plain-attach",
                             [](DemoDevices& d) { d.Attach(DemoDevice::PlainDisk); });
    detach_[Index(DemoDevice::PlainDisk)] =
        AddButton(kPlainRow, kFirstButtonColumn + 1, "Detach", "plain-detach",
                  [](DemoDevices& d) { d.Detach(DemoDevice::PlainDisk); });

    // Hooked up only once the state labels and buttons exist, as Sync dereferences them. The
    // callback holds this panel's address, so the panel must outlive any further change of the
    // devices.
    devices_.changed = [this] { Sync(); };
    Sync();
}

// The grid must already be this widget's layout, since the cast relies on it. The action is a
// plain function pointer, so the lambdas passed in can capture nothing and get the devices as
// their argument.
QPushButton* DevicePanel::AddButton(int row, int column, const char* text, const char* name,
                                    void (*action)(DemoDevices&)) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(name));
    static_cast<QGridLayout*>(layout())->addWidget(button, row, column);
    connect(button, &QPushButton::clicked, this, [this, action] { action(devices_); });
    return button;
}

void DevicePanel::Sync() {
    // Relies on the enumerators running from 0 to kDemoDeviceCount - 1, in step with the arrays.
    for (std::size_t i = 0; i < kDemoDeviceCount; ++i) {
        const auto device = static_cast<DemoDevice>(i);
        const bool attached = devices_.Attached(device);
        states_[i]->setText(QString::fromStdString(devices_.Describe(device)));
        detach_[i]->setEnabled(attached);
    }
    const bool enclosure = devices_.Attached(DemoDevice::Enclosure);
    // All three go off together, because AttachEnclosure does nothing while an enclosure is
    // attached.
    for (QPushButton* attach : attachEnclosure_) {
        attach->setEnabled(!enclosure);
    }
    powerCycle_->setEnabled(enclosure);
    attachOther_->setEnabled(!devices_.Attached(DemoDevice::OtherBridge));
    attachPlain_->setEnabled(!devices_.Attached(DemoDevice::PlainDisk));
}
