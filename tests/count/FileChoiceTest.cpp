/*
 * Checks how the text of a name field becomes names, and how those names become the list of files
 * to count. The NameField tests use strings alone, reading a field into names and writing names
 * back into a field. The FolderJob tests build a small tree on disk and pass names to jobOf, which
 * expands a folder into its files and keeps other names as given. They compare the shown names in
 * order, then the flags on the entries.
 */
#include "count/FileChoice.h"

#include "count/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using count::fieldOfNames;
using count::jobOf;
using count::namesInField;
using Names = std::vector<std::string>;

struct FieldCase
{
    const char* what;
    std::string field;
    Names names;
};

TEST(NameField, ReadsOneNameAsItIsAndAQuotedListAsItsNames)
{
    // A field is a list only if all of it reads as quoted names set apart by spaces; otherwise the
    // whole text, quotes included, is one name. In "a""b" "c"x the x touches the closing quote, so
    // nothing is split.
    const std::vector<FieldCase> cases{
        {"a plain name", "/home/me/notes.txt", {"/home/me/notes.txt"}},
        {"spaces and all", "  my notes .txt ", {"  my notes .txt "}},
        {"standard input", "", {""}},
        {"two quoted names", R"("a.txt" "b c.txt")", {"a.txt", "b c.txt"}},
        {"spaces between and after", R"("a"   "b"  )", {"a", "b"}},
        {"a doubled quote is a quote", R"("say ""hi"".txt" "x")", {R"(say "hi".txt)", "x"}},
        {"one quoted name", R"("a.txt")", {"a.txt"}},
        {"a quote left open is a name", R"("a.txt" "b)", {R"("a.txt" "b)"}},
        {"names run together are a name", R"("a""b" "c"x)", {R"("a""b" "c"x)"}},
        {"text before the first quote", R"(x "a" "b")", {R"(x "a" "b")"}},
        {"non-ASCII names", "\"Отчёт.docx\" \"日本.txt\"", {"Отчёт.docx", "日本.txt"}},
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(namesInField(c.field), c.names) << c.what;
}

TEST(NameField, AChoiceShownInTheFieldReadsBackAsTheSameNames)
{
    // The name "a" "b", with its own quotes, would read back as the two names a and b if shown
    // unchanged, so the field has to quote it and double the quotes inside.
    const std::vector<Names> choices{
        {"/home/me/notes.txt"},
        {"/a b/c d.txt"},
        {"\"quoted\".txt"},
        {"\"a\" \"b\""},
        {"a.txt", "b.txt"},
        {"with \"quotes\"", " leading space", "trailing space ", "Отчёт.docx"},
        {""},
    };
    for (const Names& names : choices)
        EXPECT_EQ(namesInField(fieldOfNames(names)), names) << fieldOfNames(names);
    // One plain name is shown exactly as typed today.
    EXPECT_EQ(fieldOfNames({"/a b/c d.txt"}), "/a b/c d.txt");
}

Names nativeNames(Names names)
{
    for (std::string& name : names)
        name = nativePath(name);
    return names;
}

// GoogleTest makes a new fixture object for each test, so links, pipes and extra files made in one
// test don't appear in another's listing.
class FolderJob : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.path("job/b/deep"));
        std::filesystem::create_directories(dir.path("job/.cache"));
        // Written out of name order, so that a listing in order of creation would not pass for one
        // in path order.
        dir.write("job/c.txt", "c");
        dir.write("job/a.txt", "a");
        dir.write("job/b/2.txt", "2");
        dir.write("job/b/deep/1.txt", "1");
        dir.write("job/.hidden.txt", "h");
        dir.write("job/.cache/x.txt", "x");
    }

    static Names shownOf(const count::Job& job)
    {
        Names shown;
        for (const count::ChosenFile& file : job.files)
            shown.push_back(file.shown);
        return shown;
    }

    TempDir dir;
};

TEST_F(FolderJob, AFolderStandsForItsFilesInPathOrderWithoutHiddenOnes)
{
    const count::Job job = jobOf({dir.path("job")});
    EXPECT_TRUE(job.several);
    EXPECT_EQ(shownOf(job), nativeNames({"a.txt", "b/2.txt", "b/deep/1.txt", "c.txt"}));
    // Stops the test here on a wrong size, before files[1] is indexed.
    ASSERT_EQ(job.files.size(), 4u);
    EXPECT_EQ(job.files[1].path, dir.path("job") + nativePath("/b/2.txt"));
    for (const count::ChosenFile& file : job.files) {
        EXPECT_TRUE(file.inFolder) << file.shown;
        EXPECT_FALSE(file.failure) << file.shown;
    }
}

TEST_F(FolderJob, AFolderAmongOtherNamesLeadsItsLinesWithItsOwnName)
{
    const std::string single = dir.write("single.txt", "s");
    // The slash after the folder must not empty the name that leads its lines: they still start
    // with job. The missing file keeps its place as the last entry.
    const count::Job job = jobOf({single, dir.path("job") + "/", dir.path("missing.txt")});
    EXPECT_EQ(shownOf(job), (Names{single, nativePath("job/a.txt"), nativePath("job/b/2.txt"),
                                   nativePath("job/b/deep/1.txt"), nativePath("job/c.txt"),
                                   dir.path("missing.txt")}));
    EXPECT_FALSE(job.files.front().inFolder);
    EXPECT_FALSE(job.files.back().inFolder) << "a name chosen is counted, or says why it cannot";
}

TEST_F(FolderJob, OneFileIsNoJobOfSeveralButTwoAre)
{
    EXPECT_FALSE(jobOf({dir.path("job/a.txt")}).several);
    EXPECT_FALSE(jobOf({dir.path("missing.txt")}).several);
    EXPECT_FALSE(jobOf({""}).several) << "standard input";
    EXPECT_TRUE(jobOf({dir.path("job/a.txt"), dir.path("job/c.txt")}).several);
}

TEST_F(FolderJob, LinksAreFollowedToFilesButNeverToFoldersOrRoundALoop)
{
    if (!symlinksSupported())
        GTEST_SKIP() << "this system makes no symbolic links";
    // The link to a file is listed under its own name beside its target, so a.txt is there twice.
    // Following b/up would lead back into job without end, while loop1, loop2 and dangling reach
    // no file and are dropped.
    std::filesystem::create_symlink(dir.path("job/a.txt"), dir.path("job/link-to-a.txt"));
    std::filesystem::create_directory_symlink(dir.path("job"), dir.path("job/b/up"));
    std::filesystem::create_symlink(dir.path("job/loop2"), dir.path("job/loop1"));
    std::filesystem::create_symlink(dir.path("job/loop1"), dir.path("job/loop2"));
    std::filesystem::create_symlink(dir.path("job/gone"), dir.path("job/dangling"));
    const count::Job job = jobOf({dir.path("job")});
    EXPECT_EQ(shownOf(job),
              nativeNames({"a.txt", "b/2.txt", "b/deep/1.txt", "c.txt", "link-to-a.txt"}));
}

TEST_F(FolderJob, AFifoInAFolderIsListedAsSpecialAndNeverOpened)
{
#ifdef _WIN32
    GTEST_SKIP() << kNoFifos;
#else
    // Nothing opens the pipe for writing, so opening it to read in blocking mode would hang the
    // test.
    ASSERT_EQ(::mkfifo(dir.path("job/pipe").c_str(), 0600), 0);
    const count::Job job = jobOf({dir.path("job")});
    ASSERT_EQ(shownOf(job).back(), "pipe");
    EXPECT_TRUE(job.files.back().special);
    EXPECT_FALSE(job.files.front().special);
#endif
}

} // namespace
