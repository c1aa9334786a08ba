/*
 * Opens series of pictures and checks the order in which the history shows them. AddToHistory puts
 * a path into a ring held in MainState, HistoryInDisplayOrder reads the ring newest first, and
 * HistoryRingIndex turns a display position into the ring index that MoveHistoryToFront expects.
 * The ring holds at most nine paths, and opening a known path moves it instead of adding a second
 * entry. The captions shown for the entries are checked at the end.
 */
#include <gtest/gtest.h>

#include "shell/picture_history.h"

namespace melotir {
namespace {

// Paths are given oldest first and come back newest first, from a state that starts empty.
std::vector<std::string> opened(std::initializer_list<const char*> paths) {
    MainState state;
    for (const char* p : paths) AddToHistory(state, p);
    return HistoryInDisplayOrder(state);
}

using Paths = std::vector<std::string>;

TEST(PictureHistory, MostRecentFirst) {
    EXPECT_EQ(opened({"/a.bmp", "/b.bmp", "/c.bmp"}), (Paths{"/c.bmp", "/b.bmp", "/a.bmp"}));
}

TEST(PictureHistory, SamePathTwiceKeepsOneEntryAtTheTop) {
    EXPECT_EQ(opened({"/a.bmp", "/b.bmp", "/a.bmp"}), (Paths{"/a.bmp", "/b.bmp"}));
    EXPECT_EQ(opened({"/a.bmp", "/a.bmp"}), (Paths{"/a.bmp"}));
}

TEST(PictureHistory, PathsAreComparedExactly) {
    EXPECT_EQ(opened({"/a.bmp", "/A.bmp"}), (Paths{"/A.bmp", "/a.bmp"}));
}

// Written to the settings as it stands, the second path would start a new line that reads as a
// File_0 key of its own.
TEST(PictureHistory, APathWithALineBreakIsNotRecorded) {
    EXPECT_EQ(opened({"/a.bmp", "/b\nFile_0=/x.bmp", "/c\r.bmp"}), (Paths{"/a.bmp"}));
}

TEST(PictureHistory, TenPicturesLeaveNineAndDropTheFirst) {
    MainState state;
    for (int i = 1; i <= 10; ++i) AddToHistory(state, "/p" + std::to_string(i) + ".bmp");
    EXPECT_EQ(state.historyCount, 9);
    const Paths order = HistoryInDisplayOrder(state);
    ASSERT_EQ(order.size(), 9u);
    EXPECT_EQ(order.front(), "/p10.bmp");
    EXPECT_EQ(order.back(), "/p2.bmp");
    // Twenty more go round the ring more than once.
    for (int i = 11; i <= 30; ++i) AddToHistory(state, "/p" + std::to_string(i) + ".bmp");
    // Thirty pictures with nine kept leave /p22 to /p30, wherever the ring happens to start by
    // then.
    const Paths later = HistoryInDisplayOrder(state);
    EXPECT_EQ(later.front(), "/p30.bmp");
    EXPECT_EQ(later.back(), "/p22.bmp");
}

TEST(PictureHistory, EntryThreeOfFiveMovesToTheFront) {
    MainState state;
    for (const char* p : {"/1", "/2", "/3", "/4", "/5"}) AddToHistory(state, p);
    // Display: /5 /4 /3 /2 /1; entry 3 (position 2) is /3.
    const int j = HistoryRingIndex(state, 2);
    // The check has to come before the cast, since -1 would turn into a huge unsigned index.
    ASSERT_GE(j, 0);
    EXPECT_EQ(state.historyPaths[static_cast<std::size_t>(j)], "/3");
    MoveHistoryToFront(state, j);
    EXPECT_EQ(HistoryInDisplayOrder(state), (Paths{"/3", "/5", "/4", "/2", "/1"}));
}

// Twelve additions leave /p4 to /p12. Opening /p6 again closes the gap it leaves and drops
// nothing, so /p4 is still last.
TEST(PictureHistory, ReopeningInAFullWrappedRing) {
    MainState state;
    for (int i = 1; i <= 12; ++i) AddToHistory(state, "/p" + std::to_string(i));
    AddToHistory(state, "/p6");
    EXPECT_EQ(HistoryInDisplayOrder(state),
              (Paths{"/p6", "/p12", "/p11", "/p10", "/p9", "/p8", "/p7", "/p5", "/p4"}));
}

TEST(PictureHistory, PositionsBeyondTheEntriesDoNothing) {
    MainState state;
    AddToHistory(state, "/a");
    // Positions count from zero, so with one entry position 1 is already past the end.
    EXPECT_EQ(HistoryRingIndex(state, 1), -1);
    EXPECT_EQ(HistoryRingIndex(state, -1), -1);
    MainState empty;
    EXPECT_EQ(HistoryRingIndex(empty, 0), -1);
}

// The first index 7 does not fit a history of three entries. The addition must still count up to
// four and show the new path first.
TEST(PictureHistory, ABrokenRingFromSettingsIsMendedBeforeUse) {
    MainState state;
    state.historyCount = 3;
    state.historyFirst = 7;
    state.historyPaths = {"/a", "/b", "/c"};
    AddToHistory(state, "/d");
    EXPECT_EQ(state.historyCount, 4);
    EXPECT_EQ(HistoryInDisplayOrder(state).front(), "/d");
}

// The number shown is the position plus one. An ampersand is doubled because menus take a single
// one as the mark of a shortcut key.
TEST(HistoryCaption, DriveOrRootThenFileName) {
    EXPECT_EQ(HistoryCaption(0, "C:\\Pictures\\Портрет.bmp"), "1. C:\\...Портрет.bmp");
    EXPECT_EQ(HistoryCaption(2, "/home/op/Pictures/cat.bmp"), "3. /.../cat.bmp");
    EXPECT_EQ(HistoryCaption(0, "/a/Tom & Jerry.bmp"), "1. /.../Tom && Jerry.bmp");
    EXPECT_EQ(FileNamePart("/a/b/c.bmp"), "c.bmp");
    EXPECT_EQ(FileNamePart("c.bmp"), "c.bmp");
}

}  // namespace
}  // namespace melotir
