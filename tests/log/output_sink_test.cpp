/*
 * Drives COutputSink, a log target that keeps a bounded text buffer of lines ending in CR LF and
 * mirrors the whole buffer into an OutputWindow after each change. RecordingWindow writes T for
 * each SetText and S for each ScrollToEnd, so the order of window calls can be checked. SinkTest
 * wires a fresh window to a fresh sink. When room runs short the sink drops whole lines from the
 * front, or clears everything, and it cuts text that could never fit.
 */
#include "log/output_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RecordingWindow : OutputWindow {
    void SetText(const char* shown) override {
        text = shown;
        calls += "T";
    }
    void ScrollToEnd() override { calls += "S"; }
    std::string text;
    std::string calls;
};

struct SinkTest : ::testing::Test {
    SinkTest() { sink.window = &window; }
    std::string Text() const { return std::string(sink.Text(), sink.Length()); }
    RecordingWindow window;
    COutputSink sink;
};

// The sink is reached through a root target, so the full dispatch path runs and the level-zero
// message never arrives.
TEST_F(SinkTest, LevelOneHasNoPrefixAndErrorsAreNamed) {
    CLogTarget root;
    root.AttachChild(&sink);
    LogMessage(&root, LOG_INFO, "Compressing...");
    LogMessage(&root, LOG_ERROR, "Bigfile not open");
    LogMessage(&root, LOG_WARNING, "%s is an empty file", "a");
    LogMessage(&root, LOG_CRITICAL, "x");
    LogMessage(&root, 3, "no name");
    LogMessage(&root, LOG_UNKNOWN, "never");
    EXPECT_EQ(Text(),
              "Compressing...\r\nerror: Bigfile not open\r\nwarning: a is an empty file\r\n"
              "critical: x\r\nno name\r\n");
    EXPECT_EQ(window.text, Text());
    // Each of the five delivered messages gives one SetText followed by one ScrollToEnd.
    EXPECT_EQ(window.calls, "TSTSTSTSTS");
    // The buffer stays NUL-terminated right after the last line feed.
    EXPECT_EQ(sink.Text()[sink.Length()], '\0');
}

// With no window the sink stores nothing, and a null text is accepted.
TEST(Sink, WithoutWindowWritesNothing) {
    COutputSink sink;
    sink.Write("lost", LOG_INFO);
    EXPECT_EQ(sink.Length(), 0u);
    sink.Write(nullptr, LOG_INFO);
}

TEST(Sink, ClearWithoutWindowEmptiesBuffer) {
    RecordingWindow window;
    COutputSink sink;
    sink.window = &window;
    sink.Write("one", LOG_INFO);
    sink.window = nullptr;
    sink.Clear();
    EXPECT_EQ(sink.Length(), 0u);
    EXPECT_STREQ(sink.Text(), "");
    // Clear empties the buffer even without a window; the window keeps only the TS from the
    // earlier write.
    EXPECT_EQ(window.calls, "TS");
}

TEST_F(SinkTest, ClearReplacesWindowTextWithoutScrolling) {
    sink.Write("one", LOG_INFO);
    sink.Clear();
    EXPECT_EQ(window.text, "");
    // Clear pushes the empty text, which is the last T, but does not scroll.
    EXPECT_EQ(window.calls, "TST");
}

// Fills the buffer with numbered lines of 100 characters (incl. "\r\n").
void Fill(COutputSink& sink, int lines) {
    for (int i = 0; i < lines; ++i) {
        char text[128];
        // Five digits plus 93 dots make 98 characters, and the sink's CR LF brings each line to
        // 100, so line i starts at 100 times i.
        std::snprintf(text, sizeof text, "%05d%s", i, std::string(93, '.').c_str());
        sink.Write(text, LOG_INFO);
    }
}

TEST_F(SinkTest, NearlyFullBufferDropsOldestWholeLines) {
    Fill(sink, 160);  // 16000 bytes
    ASSERT_EQ(sink.Length(), 16000u);
    std::string before = Text();
    std::string message(500, 'm');
    sink.Write(message.c_str(), LOG_ERROR);

    // needed = 500 + 5 + 8 = 513; the first line feed at 513 or later ends the
    // sixth line (position 599), so six lines (600 bytes) go.
    std::string expected = before.substr(600) + "error: " + message + "\r\n";
    EXPECT_EQ(Text(), expected);
    EXPECT_EQ(sink.Length(), 16000u - 600 + 507 + 2);
    // The seventh line, numbered 00006, now opens the buffer.
    EXPECT_EQ(Text().substr(0, 5), "00006");
}

TEST_F(SinkTest, LastLineFeedJustPastNeededRoomKeepsNothing) {
    // The only line feed is the last byte, so dropping up to it empties the buffer before next is
    // added.
    sink.Write(std::string(16370, 'a').c_str(), LOG_INFO);  // length 16372
    sink.Write("next", LOG_INFO);                           // needs 12: trims
    EXPECT_EQ(Text(), "next\r\n");
}

// The old line ends before the room needed, so dropping whole lines cannot help and the buffer is
// cleared; the window receives exactly the new line.
TEST_F(SinkTest, NoLineFeedAtOrBeyondNeededRoomClearsEverythingFirst) {
    sink.Write("old", LOG_INFO);  // its line feed sits at position 4
    std::string big(16371, 'b');  // needs 16379 bytes of room
    sink.Write(big.c_str(), LOG_INFO);
    EXPECT_EQ(Text(), big + "\r\n");
    EXPECT_EQ(window.text, big + "\r\n");
}

TEST_F(SinkTest, OversizedTextIsCutAndStillEndsTheLine) {
    std::string huge(20000, 'z');
    sink.Write(huge.c_str(), LOG_WARNING);
    std::string text = Text();
    // "warning: " then text up to position 16381, then "\r\n".
    EXPECT_EQ(text.size(), 16383u);
    EXPECT_EQ(text.substr(0, 9), "warning: ");
    EXPECT_EQ(text.substr(16381), "\r\n");
    EXPECT_EQ(sink.Text()[16383], '\0');
}

// Lengths cycle through 0 to 699 in steps of 37, with empty texts replaced by x; after every write
// the length stays under kBufferSize, the terminator follows, and the text ends in CR LF.
TEST_F(SinkTest, LengthNeverReachesBufferSizeUnderManyMessages) {
    for (int i = 0; i < 5000; ++i) {
        std::string text(static_cast<size_t>((i * 37) % 700), static_cast<char>('a' + i % 26));
        sink.Write(text.empty() ? "x" : text.c_str(), (i % 3 == 0) ? LOG_ERROR : LOG_INFO);
        ASSERT_LT(sink.Length(), COutputSink::kBufferSize);
        ASSERT_EQ(sink.Text()[sink.Length()], '\0');
        ASSERT_EQ(Text().substr(Text().size() - 2), "\r\n");
    }
}

}  // namespace
