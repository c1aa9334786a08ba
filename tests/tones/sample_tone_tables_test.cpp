/*
 * Checks the sample tone tables end to end: they are written to disk, read back and put through
 * the steps a tone file meets in use. ExpectUsable carries that chain for the file tests, which
 * feed it a fresh temporary tree or the tree named by an environment variable. The portrait table
 * is also checked in memory for its shape, without a file.
 */
#include "tones/sample_tone_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/file_io.h"
#include "numeric_locale.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "tones/tone_files.h"

namespace melotir {
namespace {

// What the program does with a tone file at start: read, validate, convert.
void ExpectUsable(const std::string& path, ToneFileKind kind) {
    ToneSettings block;
    test::ScriptedPrompts prompts;
    // A failed ASSERT leaves this helper alone, so an unreadable file skips the later steps here
    // while the calling test goes on to its next file.
    ASSERT_TRUE(ReadToneTableFile(path, kind, block, &prompts)) << path;
    EXPECT_TRUE(ValidateToneTable(block)) << path;
    EXPECT_TRUE(BuildDeviceTones(block, prompts)) << path;
    EXPECT_TRUE(prompts.messages.empty()) << path;
}

TEST(SampleToneFiles, ReadBackValidUnderEitherSeparator) {
    test::TempDir tree;
    // The placeholder makes the Parameters folder exist; the table writer fails on a missing
    // folder.
    tree.write("Parameters/.keep", "");
    test::ScriptedPrompts prompts;
    {
        MELOTIR_USE_NUMERIC_LOCALE(point, test::kPointLocale);
        ASSERT_TRUE(WriteSampleToneFiles(tree.path(), &prompts));
    }
    for (const char* locale : {test::kPointLocale, test::kCommaLocale}) {
        MELOTIR_USE_NUMERIC_LOCALE(guard, locale);
        ExpectUsable(tree.file("Parameters/Портрет1.tn"), ToneFileKind::SixteenTones);
        ExpectUsable(tree.file("Parameters/Текст1.tnt"), ToneFileKind::TwoTones);
    }
    ToneSettings text;
    ASSERT_TRUE(ReadToneTableFile(tree.file("Parameters/Текст1.tnt"), ToneFileKind::TwoTones, text,
                                  nullptr));
    EXPECT_EQ(text.tones[0].v, 100.0);
    EXPECT_EQ(text.tones[15].v, 150.0);
}

TEST(SampleToneFiles, ThePortraitTableIsAPortraitTable) {
    ToneSettings block = SamplePortraitTable();
    for (int i = 1; i < kToneCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        EXPECT_GT(block.tones[k].v, block.tones[k - 1].v) << "speeds rise towards white";
        EXPECT_GT(block.tones[k].p, 0.0);
    }
    EXPECT_EQ(block.tones[kBlackTone].p, 0.0);
}

// The files the build laid out in the run tree, when the tree is there.
TEST(SampleToneFiles, TheRunTreeHoldsThem) {
    const char* tree = std::getenv("MELOTIR_TREE");
    // The null test comes first because building a std::string from a null pointer is undefined.
    if (!tree || !fileExists(std::string(tree) + "/Parameters/Портрет1.tn")) {
        GTEST_SKIP() << "no run tree (MELOTIR_TREE) to check";
    }
    ExpectUsable(std::string(tree) + "/Parameters/Портрет1.tn", ToneFileKind::SixteenTones);
    ExpectUsable(std::string(tree) + "/Parameters/Текст1.tnt", ToneFileKind::TwoTones);
}

}  // namespace
}  // namespace melotir
