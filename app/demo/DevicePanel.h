// The demo's second window: the simulated USB devices, with buttons to attach and detach
// them and to power-cycle the enclosure. Button object names (for the control channel):
// enclosure-attach-needs-update, enclosure-attach-up-to-date, enclosure-attach-unsupported,
// enclosure-detach, enclosure-power-cycle, other-attach, other-detach, plain-attach,
// plain-detach.
#pragma once

#include <QWidget>
#include <array>

#include "app/demo/DemoDevices.h"

class QLabel;
class QPushButton;

class DevicePanel : public QWidget {
public:
    explicit DevicePanel(DemoDevices& devices);

    // Shows the devices' states and enables the buttons that apply.
    void Sync();

private:
    QPushButton* AddButton(int row, int column, const char* text, const char* name,
                           void (*action)(DemoDevices&));

    DemoDevices& devices_;
    std::array<QLabel*, kDemoDeviceCount> states_{};
    std::array<QPushButton*, kDemoDeviceCount> detach_{};
    std::array<QPushButton*, 3> attachEnclosure_{};
    QPushButton* attachOther_ = nullptr;
    QPushButton* attachPlain_ = nullptr;
    QPushButton* powerCycle_ = nullptr;
};
