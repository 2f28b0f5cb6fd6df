/*
 * Drives the tool's main form without a display and reads back what it shows. Start comes first,
 * since it creates the form that the click and the reading methods work on. By default the form's
 * device commands pass through the recorder.
 */
#include "tests/vm/scenarios/ToolUnderTest.h"

#include "ui/TextConversion.h"
#include "update/FirmwareImages.h"

ToolUnderTest::ToolUnderTest() : ui_(clock_) {}

ToolUnderTest::~ToolUnderTest() {
    // The form was handed the ports and the scripted interface, so it goes while they still exist.
    form_.reset();
}

TForm1& ToolUnderTest::Start() {
    return Start(recorder_, disks_);
}

TForm1& ToolUnderTest::Start(DeviceIo& io, DiskInterfaces& disks, DeviceHolder* holder) {
    form_ = CreateMainForm({io, disks, resources_, ui_, &ui_, holder != nullptr ? holder : &sgio_});
    ui_.SetForm(form_.get());
    return *form_;
}

bool ToolUnderTest::ClickUpdate() {
    form_->TntBtn_updClick(&form_->TntBtn_upd);
    return form_->VisibleScreen() == kScreenUpdateSuccess;
}

std::vector<std::string> ToolUnderTest::ListItems() const {
    return form_->cbb_DeviceList.items;
}

std::string ToolUnderTest::ScreenText() const {
    std::string text;
    for (const std::u16string& row : form_->Group(form_->VisibleScreen()).rows) {
        if (!row.empty()) {
            // Rows "A", "" and "B" give "A / B": an empty row adds no separator.
            text += (text.empty() ? "" : " / ") + NarrowAscii(row);
        }
    }
    return text;
}

std::string ToolUnderTest::SelectedPath() const {
    const int index = form_->cbb_DeviceList.itemIndex;
    // A negative index, or one past the table, gives an empty path instead of a read outside
    // DeviceTable.
    if (index < 0 || static_cast<std::size_t>(index) >= kDeviceTableRows) {
        return "";
    }
    return std::string(TerminatedView(form_->DeviceTable[index].InterfacePath, kInterfacePathSize));
}

std::vector<std::uint8_t> CarriedImage(const ResourceStore& resources) {
    const ResourceData data = resources.Find(kImageResourceType, kFirmwareResourceName);
    if (!data.found || data.bytes == nullptr) {
        return {};
    }
    return std::vector<std::uint8_t>(data.bytes, data.bytes + data.size);
}
