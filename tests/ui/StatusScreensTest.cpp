// ShowScreen: one group visible at a time, the version line refreshed on each showing.
#include <limits>

#include "support/UiFixture.h"

// Drives ShowScreen on a form built with no device attached and reads back which group is visible,
// what its rows say and how often messages were pumped. SetUp runs the base fixture first and then
// builds the form, so each test starts from a form that has already chosen its start-up screen.
class StatusScreensTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        Construct();  // no device: the no-device screen
    }
    int VisibleGroups() const {
        int visible = 0;
        for (std::uint32_t s = 0; s < kScreenCount; ++s) {
            visible += form->Group(s).visible ? 1 : 0;
        }
        return visible;
    }
};

TEST_F(StatusScreensTest, ShowsExactlyOneGroupAndPumpsOnce) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Ids 0 to 8 are shown as given. Anything above, from the neighbour 9 to the largest 32-bit
    // value, falls back to kScreenInitial and still pumps once.
    for (std::uint32_t id : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 100u, kMax}) {
        SCOPED_TRACE(id);
        const int pumps = ui.Pumps();
        form->ShowScreen(id);
        EXPECT_EQ(VisibleGroups(), 1);
        EXPECT_EQ(form->VisibleScreen(), id <= 8 ? id : kScreenInitial);
        EXPECT_EQ(ui.Pumps() - pumps, 1);
    }
}

TEST_F(StatusScreensTest, VersionScreensShowTheCurrentVersionTextEachTime) {
    for (std::uint32_t id : {kScreenUpdateRequired, kScreenNotSupported, kScreenUpToDate}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Row(id, kVersionRow), u"Firmware Version");  // the layout's caption
        CopyText(u"Firmware version: 00.02.00.09");
        form->ShowScreen(id);
        EXPECT_EQ(Row(id, kVersionRow), u"Firmware version: 00.02.00.09");
        CopyText(u"Firmware version: 58.01.00.01");
        // Hides the group so that the new text is pending: the row is rewritten only when its own
        // screen is shown, not when VersionText changes.
        form->ShowScreen(kScreenInitial);
        EXPECT_EQ(Row(id, kVersionRow), u"Firmware version: 00.02.00.09");  // kept while hidden
        form->ShowScreen(id);
        EXPECT_EQ(Row(id, kVersionRow), u"Firmware version: 58.01.00.01");
    }
}

TEST_F(StatusScreensTest, OtherScreensTouchNoText) {
    CopyText(u"Firmware version: 00.02.00.09");
    // The ids left out are the three version screens.
    for (std::uint32_t id : {1u, 2u, 6u, 7u, 8u, 0u}) {
        form->ShowScreen(id);
    }
    EXPECT_EQ(Version(), u"Firmware version: 00.02.00.09");
    for (std::uint32_t s = 0; s < kScreenCount; ++s) {
        for (std::size_t r = 0; r < kRowsPerScreen; ++r) {
            EXPECT_EQ(Row(s, r), kScreenLayout[s].rows[r].caption) << s << "/" << r;
        }
    }
}

TEST_F(StatusScreensTest, AScreenShownInsideThePumpHasTheLastWord) {
    // The nested call runs in the outer call's only pump, so the outer call must not touch
    // visibility after pumping.
    ui.AtPump(ui.Pumps() + 1, [](TForm1& f) { f.ShowScreen(kScreenUpdateFail); });
    form->ShowScreen(kScreenUpdating);
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateFail);
    EXPECT_EQ(VisibleGroups(), 1);
}
