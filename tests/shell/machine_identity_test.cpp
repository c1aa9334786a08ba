// The one name of the machine for the status page, MQTT and the job journal.

#include <gtest/gtest.h>

#include "shell/machine_identity.h"
#include "support/temp_dir.h"
#include "support/windows_text.h"

namespace melotir {
namespace {

TEST(MachineIdentity, TopicSafeNames) {
    // Cyrillic is transliterated, and a run of spaces and dots gives one hyphen, with none at the
    // ends. The slash, plus and hash, which have a meaning in MQTT topics, are dropped. If nothing
    // is left, the name is "machine".
    const struct {
        const char* name;
        const char* topic;
    } rows[] = {
        {"Станок 3", "Stanok-3"},
        {"Гравёр-Щука_2", "Graver-Shchuka_2"},
        {"  лазер.цех  №1 ", "lazer-tsekh-1"},
        {"shop/plates#+", "shopplates"},
        {"Объём", "Obem"},
        {"", "machine"},
        {"№№", "machine"},
        {"\xD0", "machine"},  // a cut UTF-8 sequence
    };
    for (const auto& row : rows) EXPECT_EQ(TopicSafeName(row.name), row.topic) << row.name;
}

TEST(MachineIdentity, TheOperatorsNameThenTheCorrectionFilesMachineThenTheComputer) {
    test::TempDir folder;
    // With no cor.cor and no chosen name, the computer decides. Its name varies, so only its
    // presence and the derived topic are checked.
    const MachineIdentity computer = IdentifyMachine(folder.path());
    EXPECT_FALSE(computer.name.empty());
    EXPECT_EQ(computer.topicName, TopicSafeName(computer.name));

    // Ap counts from zero, so 2 selects the machine named "Станок 3".
    folder.write("cor.cor", test::windowsText({"[Use]", "Ap=2"}));
    EXPECT_EQ(IdentifyMachine(folder.path()).name, "Станок 3");
    EXPECT_EQ(IdentifyMachine(folder.path()).topicName, "Stanok-3");

    // The correction file is still there, so this shows that the operator's name outranks it.
    const MachineIdentity chosen = IdentifyMachine(folder.path(), "Портретный");
    EXPECT_EQ(chosen.name, "Портретный");
    EXPECT_EQ(chosen.topicName, "Portretnyy");
}

}  // namespace
}  // namespace melotir
