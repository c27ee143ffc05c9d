/*
 * Pins the exact command lines that start an update installer, for a setup program and for an MSI
 * package run through msiexec. The two kinds follow different quoting rules, so each escaper has
 * its own table of cases, and the argument builders are then tested with escaped relaunch
 * arguments inside their output. The builders return a list of arguments, which join_arguments
 * turns into one string. The remaining tests cover the msiexec path, the install mode names and
 * the text for a failed launch.
 */
#include "update/installer_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::ElementsAre;

// Shared by both escaping suites: the same input can have a different expected text in each, as
// "two words" does.
struct EscapeCase {
  const char* argument;
  const char* escaped;
};

class SetupProgramEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(SetupProgramEscaping, ReadsBackAsOneArgument) {
  EXPECT_EQ(escape_setup_argument(GetParam().argument), GetParam().escaped);
}

// Spaces, tabs, slashes and empty input bring surrounding quotes, while an inner quote alone only
// gains a backslash. In the last case two backslashes stand before a quote: they double to four,
// and a fifth escapes the quote. A trailing backslash doubles only when a closing quote is added
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, SetupProgramEscaping,
                         testing::Values(EscapeCase{"", "\"\""}, EscapeCase{"plain", "plain"},
                                         EscapeCase{"two words", "\"two words\""},
                                         EscapeCase{"tab\there", "\"tab\there\""},
                                         // A slash would read as a switch of the setup program.
                                         EscapeCase{"/flag", "\"/flag\""},
                                         EscapeCase{"a/b", "\"a/b\""},
                                         EscapeCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
                                         EscapeCase{"q\"", "q\\\""},
                                         // Backslashes are doubled only before a quote.
                                         EscapeCase{"C:\\dir\\", "C:\\dir\\"},
                                         EscapeCase{"C:\\my dir\\", "\"C:\\my dir\\\\\""},
                                         EscapeCase{"a\\\\\"b c", "\"a\\\\\\\\\\\"b c\""}));

class MsiEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(MsiEscaping, FitsInsideTheQuotedProperty) {
  EXPECT_EQ(escape_msi_argument(GetParam().argument), GetParam().escaped);
}

// The result sits inside a property value that is already quoted, so a delimiting quote is written
// as two and a literal one as four. For -x="q" r=s the split falls at the first "=": the value
// opens with 2 + 4 = 6 quotes, has four after q and ends with two.
INSTANTIATE_TEST_SUITE_P(Cases, MsiEscaping,
                         testing::Values(EscapeCase{"", "\"\"\"\""}, EscapeCase{"plain", "plain"},
                                         EscapeCase{"--flag=value", "--flag=value"},
                                         EscapeCase{"two words", "\"\"two words\"\""},
                                         EscapeCase{"say\"hi", "\"\"say\"\"\"\"hi\"\""},
                                         EscapeCase{"--name=a b", "--name=\"\"a b\"\""},
                                         EscapeCase{"-x=\"q\" r=s",
                                                    "-x=\"\"\"\"\"\"q\"\"\"\" r=s\"\""},
                                         // Without a leading "-" the whole argument is quoted.
                                         EscapeCase{"name=a b", "\"\"name=a b\"\""}));

// BasicUi gets neither a mode switch nor /R. /ARGS is present even when there are no relaunch
// arguments to follow it.
TEST(SetupProgramArguments, FollowTheInstallMode) {
  EXPECT_THAT(setup_program_arguments(InstallMode::Passive, {}, {}),
              ElementsAre("/P", "/UPDATE", "/R", "/ARGS"));
  EXPECT_THAT(setup_program_arguments(InstallMode::Quiet, {}, {}),
              ElementsAre("/S", "/UPDATE", "/R", "/ARGS"));
  EXPECT_THAT(setup_program_arguments(InstallMode::BasicUi, {}, {}),
              ElementsAre("/UPDATE", "/ARGS"));
}

TEST(SetupProgramArguments, EscapeRelaunchArgumentsAndAppendExtrasAsGiven) {
  // Extras come last and are not escaped: the /D value keeps its space without quotes, whereas "a
  // b" and "/x" from the relaunch list are quoted.
  const auto arguments =
      setup_program_arguments(InstallMode::Passive, {"--open", "a b", "/x"}, {"/D=C:\\Apps x"});
  EXPECT_THAT(arguments, ElementsAre("/P", "/UPDATE", "/R", "/ARGS", "--open", "\"a b\"", "\"/x\"",
                                     "/D=C:\\Apps x"));
  // Joining only puts single spaces between the items, so any quoting must be done before this
  // step.
  EXPECT_EQ(join_arguments(arguments), "/P /UPDATE /R /ARGS --open \"a b\" \"/x\" /D=C:\\Apps x");
}

TEST(MsiArguments, PassiveWithoutRelaunchArguments) {
  const auto arguments =
      msi_arguments("C:\\Temp\\VELMORA IA-5.6.0-installer.msi", InstallMode::Passive, {}, {});
  EXPECT_EQ(join_arguments(arguments),
            "/i \"C:\\Temp\\VELMORA IA-5.6.0-installer.msi\" /passive /promptrestart "
            "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

TEST(MsiArguments, ModesExtrasAndRelaunchArguments) {
  EXPECT_THAT(msi_arguments("p.msi", InstallMode::Quiet, {}, {}),
              ElementsAre("/i", "\"p.msi\"", "/quiet", "/promptrestart", "AUTOLAUNCHAPP=True",
                          "LAUNCHAPPARGS=\"\""));
  // Here extras come before the two properties, not at the end as for the setup program. The empty
  // relaunch argument becomes four quotes, and the one closing LAUNCHAPPARGS makes five in a row.
  EXPECT_THAT(msi_arguments("p.msi", InstallMode::BasicUi, {"--x", "a b", ""}, {"/l*v", "log.txt"}),
              ElementsAre("/i", "\"p.msi\"", "/qb+", "/promptrestart", "/l*v", "log.txt",
                          "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"--x \"\"a b\"\" \"\"\"\"\""));
}

TEST(MsiexecPath, ComesFromSystemRoot) {
  EXPECT_EQ(msiexec_path("C:\\Windows"), "C:\\Windows\\System32\\msiexec.exe");
  // Without a system root the bare file name is returned, with no directory in front.
  EXPECT_EQ(msiexec_path(std::nullopt), "msiexec.exe");
}

TEST(InstallMode, ReadsTheConfigurationNames) {
  EXPECT_EQ(parse_install_mode("passive").value(), InstallMode::Passive);
  EXPECT_EQ(parse_install_mode("quiet").value(), InstallMode::Quiet);
  EXPECT_EQ(parse_install_mode("basicUi").value(), InstallMode::BasicUi);
  // Matching is case-sensitive, and an unknown name gives a result that tests false.
  EXPECT_FALSE(parse_install_mode("Passive"));
}

TEST(ShellExecuteFailure, TextsByResult) {
  // Echoes the code it receives, so the cases for 2, 3, 5, 8 and 11 show that the result reaches
  // the callback unchanged.
  const auto system_text = [](int code) { return "system text " + std::to_string(code); };
  // ShellExecuteW reports success with a value above 32, so 32 is still a failure. Codes 1 and 12
  // have no text of their own and take the fallback that prints the number.
  const std::vector<std::pair<intptr_t, std::string>> cases = {
      {0, "the system is out of memory or resources"},
      {2, "system text 2"},
      {3, "system text 3"},
      {5, "system text 5"},
      {8, "system text 8"},
      {11, "system text 11"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {12, "ShellExecuteW failed with code 12"},
  };
  for (const auto& [result, text] : cases) {
    EXPECT_EQ(shell_execute_failure_text(result, system_text), text) << result;
  }
}

}  // namespace
}  // namespace velmora
