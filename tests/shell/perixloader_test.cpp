// Binding the device library: which libraries the host accepts, and that it never uses the others.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "perix/fakeperix_control.h"
#include "platform/folders.h"
#include "shell/perixloader.h"

namespace {

// `sleeps` lists, in ms, each wait the loader asks for through its sleep option.
struct LoadCase {
    const char* name;
    std::string folder;
    std::uint32_t code;
    std::vector<int> sleeps;
};

class PerixLoader : public ::testing::Test {
  protected:
    // The sleep option records each wait instead of sleeping, so retries cost the test no time.
    std::uint32_t Load(const std::string& folder, shell::PerixBinding* binding, std::vector<int>* sleeps) {
        shell::PerixLoadOptions options;
        options.folder = folder;
        options.sleep = [sleeps](int ms) { sleeps->push_back(ms); };
        return shell::LoadPerix(options, binding);
    }
};

TEST_F(PerixLoader, RefusesWhatItCannotUse) {
    QTemporaryDir empty;
    QTemporaryDir broken;
    ASSERT_TRUE(empty.isValid() && broken.isValid());
    const std::string brokenFolder = broken.path().toStdString() + "/";
    // A file of plain text under the library's name, so opening it as a shared object fails.
    std::ofstream(brokenFolder + "libPerix.so") << "not a shared object";

    // Three waits of 1000 ms; only the two cases that fail to open the file expect them, and every
    // other case expects none.
    const std::vector<int> fourAttempts = {1000, 1000, 1000};
    const LoadCase cases[] = {
        {"missing library", empty.path().toStdString(), shell::kPerixLoadFailed, fourAttempts},
        {"not a library", brokenFolder, shell::kPerixLoadFailed, fourAttempts},
        {"no export", fakeperix::Folder("noexport"), shell::kPerixLoadFailed, {}},
        {"no object", fakeperix::Folder("nullobj"), shell::kPerixRejected, {}},
        {"record size", fakeperix::Folder("badsize"), shell::kPerixRejected, {}},
        {"interface version", fakeperix::Folder("badversion"), shell::kPerixRejected, {}},
    };
    for (const LoadCase& c : cases) {
        // Our own reference keeps a fake loaded after the loader lets go, to read its log.
        void* own = dlopen((c.folder + "libPerix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        // Valid only when our own dlopen succeeded; for the missing and broken files no call log
        // is read. Reset empties the fake's call log before the loader runs.
        fakeperix::Control control(own);
        if (control.valid()) control.Reset();

        shell::PerixBinding binding;
        std::vector<int> sleeps;
        std::string error;
        shell::PerixLoadOptions options;
        options.folder = c.folder;
        options.sleep = [&sleeps](int ms) { sleeps.push_back(ms); };
        // Each refused library must give its code, leave both binding fields null and set an error
        // text.
        EXPECT_EQ(shell::LoadPerix(options, &binding, &error), c.code) << c.name;
        EXPECT_EQ(sleeps, c.sleeps) << c.name;
        EXPECT_EQ(binding.device, nullptr) << c.name;
        EXPECT_EQ(binding.module, nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        if (control.valid()) {
            // Nothing beyond the entry itself reached the library, not even a destructor.
            const std::vector<std::string> expected = c.code == shell::kPerixRejected
                                                          ? std::vector<std::string>{"GetPerixObj"}
                                                          : std::vector<std::string>{};
            EXPECT_EQ(control.Calls(), expected) << c.name;
        }
        if (own) dlclose(own);
    }
}

TEST_F(PerixLoader, BindsAnAcceptedLibraryWithoutWaiting) {
    shell::PerixBinding binding;
    std::vector<int> sleeps;
    // 0 is success, and an accepted library is bound without a single wait.
    ASSERT_EQ(Load(fakeperix::Folder("ok"), &binding, &sleeps), 0u);
    EXPECT_TRUE(sleeps.empty());
    ASSERT_NE(binding.device, nullptr);
    // The info record has the accepted size of 388; PerixText reads the version within its 32
    // units.
    EXPECT_EQ(binding.info.cbSize, 388u);
    EXPECT_EQ(shell::PerixText(binding.info.libraryVersion, 32), "fake");

    fakeperix::Control control(binding.module);
    ASSERT_TRUE(control.valid());
    control.Reset();
    // Fail makes the named call return 1, while other calls still return 0.
    control.Fail("Keyboard_Init");
    int flag = 0;
    EXPECT_EQ(binding.device->Hard_HintInit(), 0u);
    EXPECT_EQ(binding.device->Keyboard_Init(nullptr, &flag), 1u);
    // Deleting the device reaches the library's destructor, which the log records as "~CPerix"
    // after the two calls.
    delete binding.device;
    EXPECT_EQ(control.Calls(), (std::vector<std::string>{"Hard_HintInit", "Keyboard_Init", "~CPerix"}));
}

TEST_F(PerixLoader, TheProgramFolderIsTovikHomeWhenSet) {
    const std::string folder = fakeperix::Folder("ok");
    ASSERT_EQ(setenv("TOVIK_HOME", folder.c_str(), 1), 0);
    shell::PerixBinding binding;
    std::vector<int> sleeps;
    // An empty folder makes the loader search, and TOVIK_HOME comes first.
    const std::uint32_t code = Load("", &binding, &sleeps);
    // Unset before any assert, so a failure here cannot leave the variable set for later tests.
    unsetenv("TOVIK_HOME");
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(shell::PerixText(binding.info.libraryVersion, 32), "fake");
    delete binding.device;
}

TEST_F(PerixLoader, AMovedDataFolderWithoutALibraryFallsBackToTheProgramFolder) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string homeFolder = home.path().toStdString() + "/";
    ASSERT_EQ(setenv("TOVIK_HOME", homeFolder.c_str(), 1), 0);
    // The search order is TOVIK_HOME first, then the folder of the running program.
    const std::vector<std::string> expected = {homeFolder, platform::ExecutableFolder()};
    EXPECT_EQ(shell::PerixSearchFolders(), expected);

    // Nothing in TOVIK_HOME: the library beside the program (the test programs' folder) is used.
    shell::PerixBinding binding;
    shell::PerixLoadReport report;
    std::vector<int> sleeps;
    shell::PerixLoadOptions options;
    options.sleep = [&sleeps](int ms) { sleeps.push_back(ms); };
    // The error pointer may be null; the report still records the folders searched and the path
    // chosen.
    EXPECT_EQ(shell::LoadPerix(options, &binding, nullptr, &report), 0u);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(report.searched, expected);
    EXPECT_EQ(report.path, platform::ExecutableFolder() + "libPerix.so");
    delete binding.device;

    // A library in TOVIK_HOME that cannot be used is reported, not passed over.
    std::ofstream(homeFolder + "libPerix.so") << "not a shared object";
    std::string error;
    EXPECT_EQ(shell::LoadPerix(options, &binding, &error, &report), shell::kPerixLoadFailed);
    EXPECT_EQ(report.path, homeFolder + "libPerix.so");
    EXPECT_EQ(binding.device, nullptr);
    unsetenv("TOVIK_HOME");
}

TEST(PerixFailure, TheBoxNamesTheFileWeLoadAndTheFoldersSearched) {
    shell::PerixLoadReport report;
    report.searched = {"/data/", "/opt/tovik/"};
    // The message's "Perix.dll" is replaced by the file actually loaded, followed by the searched
    // folders, one per line with two spaces, then the reason.
    const std::string text =
        shell::PerixFailureText("Error occurs when loading \"Perix.dll\", please reinstall the program!",
                                report, "libPerix.so is in none of these folders");
    EXPECT_EQ(text,
              "Error occurs when loading \"libPerix.so\", please reinstall the program!\n\n"
              "Folders searched for libPerix.so:\n  /data/\n  /opt/tovik/\n\n"
              "libPerix.so is in none of these folders");
}

TEST_F(PerixLoader, TheRealLibraryIsAccepted) {
    shell::PerixBinding binding;
    std::vector<int> sleeps;
    ASSERT_EQ(Load(platform::ExecutableFolder(), &binding, &sleeps), 0u);
    EXPECT_EQ(shell::PerixText(binding.info.libraryVersion, 32), "0.5.12");
    EXPECT_EQ(shell::PerixText(binding.info.description, 128),
              "Perix for PC\r\nRelease Date: 2024/05/10\r\n");
    delete binding.device;
}

// Only size 388 with a version of exactly u"0.5.15" is accepted; shorter, longer, older or empty
// versions are refused.
TEST(PerixRecord, AcceptedOnlyWithTheExactSizeAndVersion) {
    struct {
        const char* name;
        std::uint32_t size;
        std::u16string version;
        bool accepted;
    } cases[] = {
        {"exact", 388, u"0.5.15", true},  {"size", 387, u"0.5.15", false},
        {"older", 388, u"0.5.14", false}, {"longer", 388, u"0.5.150", false},
        {"prefix", 388, u"0.5.1", false}, {"empty", 388, u"", false},
    };
    for (const auto& c : cases) {
        PerixInfo info = {};
        info.cbSize = c.size;
        // Copied into a zeroed record, so a terminator follows each version that is shorter than
        // the field.
        std::copy(c.version.begin(), c.version.end(), info.interfaceVersion);
        EXPECT_EQ(shell::AcceptPerixInfo(info), c.accepted) << c.name;
    }
    // A version field without a terminator is read within its 32 units only.
    PerixInfo full = {};
    full.cbSize = 388;
    // All 32 units are '9' with no terminator, so PerixText stops at the field's end and returns
    // 32 units.
    std::fill(std::begin(full.interfaceVersion), std::end(full.interfaceVersion), u'9');
    EXPECT_FALSE(shell::AcceptPerixInfo(full));
    EXPECT_EQ(shell::PerixText(full.interfaceVersion, 32).size(), 32u);
}

}  // namespace
