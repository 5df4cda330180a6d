// Console and questions: answers typed on a real terminal or read from
// redirected input, line input, keys typed ahead, upper-casing and comments.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/records.h"
#include "frame/console.h"
#include "host/host.h"
#include "support/pty.h"

namespace {

struct AskCase {
    QueryKind kind;
    std::string input;   // the lines the user gives
    int result;          // 1 yes, 0 no, -N: the run ended with code N
    std::string shown;   // what the question shows after its text
    bool global = false; // the answer set assume_yes
};

const char hint[] = "Yes, No, or Quit? ";
const char bell_hint[] = "\aYes, No, or Quit? ";

using enum QueryKind;

const AskCase ask_cases[] = {
    {plain, "y\n", 1, ""},
    {plain, "Ye\n", 1, ""},
    {plain, "YES\n", 1, ""},
    {plain, "yes\n", 1, ""},
    {plain, "   y\n", 1, ""},  // leading blanks are skipped
    {plain, "n\n", 0, ""},
    {plain, "NO\n", 0, ""},
    {plain, "Y \nn\n", 0, bell_hint},      // a trailing blank is part of the answer
    {plain, "\ty\ny\n", 1, bell_hint},     // a tab is not skipped
    {plain, "\n  \ny\n", 1, std::string(bell_hint) + bell_hint},  // never a default
    {plain, "yess\nnope\ny\n", 1, std::string(bell_hint) + bell_hint},
    {plain, "?\ny\n", 1, hint},            // the short list, no bell
    {overwrite, "?\nn\n", 0, "Yes, No, Quit, Always, Skip, Global, Command? "},
    {plain, "g\nn\n", 0, bell_hint},       // Global only with an extended kind
    {overwrite, "g\n", 1, "", true},
    {append, "GLOBAL\n", 1, "", true},
    {overwrite, "always\nskip\ncommand\ny\n", 1, std::string(bell_hint) + bell_hint + bell_hint},
    {plain, "q\n", -1, ""},
    {overwrite, "Quit\n", -1, ""},
    {plain, "yes\r\n", 1, ""},             // CR LF is a line end
    {plain, "y", -2, "\nCan't read file or unexpected end of file\n"},
    {plain, "", -2, "\nCan't read file or unexpected end of file\n"},
    {plain, "x\n", -2, std::string(bell_hint) + "\nCan't read file or unexpected end of file\n"},
};

// Types keys every 100 ms from its own thread until it goes: the reader may
// discard early keys as typed ahead, a later copy then reaches it.
struct Typist {
    StdinTerminal& tty;
    std::string keys;
    std::atomic<bool> done{false};
    std::thread thread;
    Typist(StdinTerminal& t, std::string k) : tty(t), keys(std::move(k)), thread([this] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done) tty.type(keys, false);
        }
    }) {}
    ~Typist() {
        done = true;
        thread.join();
    }
};

int ask_ending(QueryKind kind, const char* question) {
    try {
        return ask(kind, question);
    } catch (const RunEnded& e) {
        return -e.code;
    }
}

// Banner lines that a fatal error prints first in this process are not part
// of what the question shows.
std::string without_banner(const std::string& out) {
    size_t at = out.find("Oct 31 1995\n\n");
    return at == std::string::npos ? out : out.substr(0, out.find("DOZADAV")) + out.substr(at + 13);
}

TEST(Ask, AnswersFromRedirectedInput) {
    for (const AskCase& c : ask_cases) {
        SCOPED_TRACE(c.input);
        InProcessRun run;
        StdinFromText in(c.input);
        EXPECT_EQ(ask_ending(c.kind, "Question? "), c.result);
        EXPECT_EQ(without_banner(run.output()), "Question? " + c.shown);
        EXPECT_EQ(settings.assume_yes, c.global ? 1 : 0);
    }
}

TEST(Ask, AnswersTypedOnATerminal) {
    for (const AskCase& c : ask_cases) {
        if (c.result == -2) continue;  // a terminal does not run out of lines
        // A refused answer drops what was typed after it (see below).
        if (c.shown.find('\a') != std::string::npos) continue;
        SCOPED_TRACE(c.input);
        InProcessRun run;
        StdinTerminal tty;
        ASSERT_TRUE(tty.ok());
        tty.type(c.input);
        EXPECT_EQ(ask_ending(c.kind, "Question? "), c.result);
        // The echo of the line end already moved the cursor: no newline of our own.
        EXPECT_EQ(run.output(), "Question? " + c.shown);
        EXPECT_EQ(settings.assume_yes, c.global ? 1 : 0);
    }
}

TEST(Ask, RefusedAnswerDropsTheLinesTypedAfterIt) {
    InProcessRun run;
    StdinTerminal tty;
    ASSERT_TRUE(tty.ok());
    tty.type("Y \nn\n");
    {
        Typist typist(tty, "y\n");
        EXPECT_EQ(ask(QueryKind::plain, "Q? "), 1);  // the typed-ahead n never answers
    }
    EXPECT_EQ(run.output(), std::string("Q? ") + bell_hint);
}

TEST(Ask, FlushTypeAheadDropsKeysTypedBeforeTheQuestion) {
    InProcessRun run;
    StdinTerminal tty;
    ASSERT_TRUE(tty.ok());
    tty.type("n\n");
    EXPECT_TRUE(poll_break());  // a key is waiting
    discard_type_ahead();
    EXPECT_FALSE(poll_break());
    tty.type("half a li");  // a line not yet ended goes too
    discard_type_ahead();
    // With -zr the question itself drops what was typed before it.
    settings.flush_type_ahead = 1;
    tty.type("n\n");
    {
        Typist typist(tty, "y\n");
        EXPECT_EQ(ask(QueryKind::plain, "Q? "), 1);
    }
    EXPECT_EQ(run.output(), "Q? ");
}

TEST(Ask, RedirectedAnswersAreNeverDiscarded) {
    InProcessRun run;
    StdinFromText in("n\ny\n");
    settings.flush_type_ahead = 1;
    EXPECT_FALSE(poll_break());
    discard_type_ahead();
    EXPECT_EQ(ask(QueryKind::plain, "A? "), 0);
    EXPECT_EQ(ask(QueryKind::plain, "B? "), 1);
    EXPECT_EQ(run.output(), "A? B? ");
}

TEST(ReadLine, LongLinesAreCutAndTheirRestDropped) {
    std::string longer(200, 'k');
    struct Row {
        int size;
        size_t terminal_kept;    // at most 126 characters are typed
        size_t redirected_kept;  // size - 1
    } rows[] = {{80, 79, 79}, {512, 126, 200}, {510, 126, 200}, {2, 1, 1}};
    for (const Row& r : rows) {
        {
            InProcessRun run;
            StdinFromText in(longer + "\r\nnext\n");
            std::vector<char> buffer(static_cast<size_t>(r.size));
            EXPECT_EQ(read_line(buffer.data(), r.size), static_cast<int>(r.redirected_kept));
            EXPECT_EQ(std::string(buffer.data()), longer.substr(0, r.redirected_kept));
            EXPECT_EQ(read_line(buffer.data(), r.size), static_cast<int>(std::min<size_t>(4, r.size - 1)));
        }
        {
            InProcessRun run;
            StdinTerminal tty;
            ASSERT_TRUE(tty.ok());
            tty.type(longer + "\n");
            std::vector<char> buffer(static_cast<size_t>(r.size));
            EXPECT_EQ(read_line(buffer.data(), r.size), static_cast<int>(r.terminal_kept)) << r.size;
            EXPECT_EQ(std::string(buffer.data()), longer.substr(0, r.terminal_kept));
            tty.type("next\n");
            read_line(buffer.data(), r.size);
            EXPECT_EQ(std::string(buffer.data()), std::string("next").substr(0, r.size - 1));
        }
    }
}

TEST(ReadLine, TextInputKeepsALoneCarriageReturnAndStopsAtCtrlZ) {
    InProcessRun run;
    StdinFromText in("a\rb\n\x1Alost\n");
    char buffer[80];
    EXPECT_EQ(read_line(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer), "a\rb");
    int code = 0;
    try {
        read_line(buffer, sizeof buffer);
    } catch (const RunEnded& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 2);
}

TEST(ReadKey, NeedsInputThatCanStillGiveAKey) {
    struct Row {
        std::string text;
        bool null_device;
        int result;  // the key, or -code
    } rows[] = {{"xy", false, 'x'}, {"", false, -2}, {"", true, -2}};
    for (const Row& r : rows) {
        InProcessRun run;
        StdinFromText in(r.text, r.null_device);
        int got;
        try {
            got = read_key_flushed();
        } catch (const RunEnded& e) {
            got = -e.code;
        }
        EXPECT_EQ(got, r.result) << r.text << r.null_device;
    }
    // On a terminal: what was typed before is dropped, the next key counts
    // and is not echoed.
    InProcessRun run;
    StdinTerminal tty;
    ASSERT_TRUE(tty.ok());
    tty.type("old\n");
    tty.echoed();
    // read_key_flushed waits; a key counts once the flush is done.
    {
        Typist typist(tty, "r");
        EXPECT_EQ(read_key_flushed(), 'r');
    }
    EXPECT_EQ(tty.echoed(), "");
}

TEST(Trim, BlanksAndTabsAtBothEnds) {
    struct Row {
        const char* text;
        const char* blanks;  // after trim_blanks
        const char* line;    // after trim_line
    } rows[] = {
        {"  a b \t", "a b", "a b"},   {"\t\t", "", ""},           {"", "", ""},
        {"x\n", "x\n", "x"},          {" x \n", "x \n", "x"},     {"x\n\n", "x\n\n", "x\n"},
        {"\tC:\\GAMES  ", "C:\\GAMES", "C:\\GAMES"},
    };
    for (const Row& r : rows) {
        char a[64], b[64];
        std::snprintf(a, sizeof a, "%s", r.text);
        std::snprintf(b, sizeof b, "%s", r.text);
        trim_blanks(a);
        trim_line(b);
        EXPECT_STREQ(a, r.blanks) << "[" << r.text << "]";
        EXPECT_STREQ(b, r.line) << "[" << r.text << "]";
    }
}

TEST(UpperCase, OnlyAsciiLettersChange) {
    char all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    upper_case(all, sizeof all);
    for (int i = 0; i < 256; ++i) {
        int expect = (i >= 'a' && i <= 'z') ? i - 32 : i;
        EXPECT_EQ(static_cast<unsigned char>(all[i]), expect) << i;
    }
    char text[] = "mixed \xe9t\xe9";
    upper_case_string(text);
    EXPECT_STREQ(text, "MIXED \xe9T\xe9");
}

TEST(ShowComment, ControlCharactersAreMaskedWithoutAnsi) {
    const char comment[] = "\x1b[1;31mRed\x1b[0m\tTab\r\n\x01\x07\x7f\x80\xff end";
    struct Row {
        int ansi;
        std::string shown;
    } rows[] = {
        {0, "?[1;31mRed?[0m\tTab\r\n??\x7f\x80\xff end"},
        {1, comment},
        {2, comment},  // entry comments of the verbose listing under -a1
        {3, comment},
    };
    for (const Row& r : rows) {
        InProcessRun run;
        settings.ansi_comments = r.ansi;
        show_comment(comment);
        EXPECT_EQ(run.output(), r.shown) << r.ansi;
    }
    // With -a colour and cursor sequences pass; the control strings that
    // reach the clipboard, the window title or the terminal's settings are
    // masked, at whatever level shows comments as stored.
    const char strings[] = "\x1b[2J\x1b]52;c;cHduZWQ=\x07\x1b]0;title\x1b\\\x1bPq#0\x1b\\\x1b_apc\x1b\\"
                           "\x1b^pm\x1b\\\x1bXsos\x1b\\\x1b";
    for (int ansi : {1, 2, 3}) {
        InProcessRun run;
        settings.ansi_comments = ansi;
        show_comment(strings);
        EXPECT_EQ(run.output(),
                  "\x1b[2J?]52;c;cHduZWQ=\x07?]0;title\x1b\\?Pq#0\x1b\\?_apc\x1b\\?^pm\x1b\\?Xsos\x1b\\\x1b")
            << ansi;
    }
    InProcessRun run;
    put_text("100% sure");
    put_char('!');
    EXPECT_EQ(run.output(), "100% sure!");
}

}  // namespace
