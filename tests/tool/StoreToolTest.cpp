// eventlog write/read/clear and registry get/set/delete/list/export/import, against the stores in
// the test's sandbox.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "ToolRunner.h"
#include "support/TestEnvironment.h"

namespace OwTest {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Records read forwards, backwards and from a record; filters by source (in any case), type, id
// and time; the texts of an id of the message file formatted with their inserts.
TEST(ToolEventLog, WrittenRecordsReadBackInOrderAndThroughFilters) {
  // Three records go to the default log: a warning with two inserts, an error given by type code 1
  // with an explicit message id, and one whose source differs from the first only in case.
  ToolResult first =
      RunTool({"eventlog", "write", "--source", "Backup", "--type", "warning", "disk almost full", "D:"});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(
      RunTool({"eventlog", "write", "--source", "Restore", "--type", "1", "--id", "0x20002001", "Nightly"}).status, 0);
  // No --type is given here; the expected text shows such a record reads back as Information.
  ASSERT_EQ(RunTool({"eventlog", "write", "--source", "BACKUP", "third"}).status, 0);

  // Each text record starts "[source - date - type]", the date in a ctime-like form of weekday,
  // month, space-padded day, time and year; the regex leaves the actual time open.
  const std::string head = " - [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} [0-9]{4} - ";
  // For the record with an id, the output is that id's message text with "Nightly" put in as its
  // insert, not the bare insert; every record ends with an empty line.
  const std::string one = "\\[Backup" + head + "Warning\\]\ndisk almost full\nD:\n\n",
                    two = "\\[Restore" + head + "Error\\]\nThe job \"Nightly\" has started.\n\n",
                    three = "\\[BACKUP" + head + "Information\\]\nthird\n\n";
  // A plain read gives all records oldest first, so the expectations concatenate in write order.
  EXPECT_THAT(RunTool({"eventlog", "read"}).out, MatchesRegex(one + two + three));
  // --backwards starts at the newest and --max 1 stops after one, leaving only the third record.
  EXPECT_THAT(RunTool({"eventlog", "read", "--backwards", "--max", "1"}).out, MatchesRegex(three));
  // Record numbers start at 1, so --from 2 skips only the first record.
  EXPECT_THAT(RunTool({"eventlog", "read", "--from", "2"}).out, MatchesRegex(two + three));
  // Another log holds none of these records and prints nothing at all.
  EXPECT_EQ(RunTool({"eventlog", "read", "--log", "System"}).out, "");

  // Each filter alone with the records it must keep: lower-case "backup" matches both "Backup" and
  // "BACKUP"; 536879105 is the decimal form of 0x20002001, so the id given at write time in hex is
  // found by its decimal value; a date before the test keeps everything.
  const std::vector<std::pair<std::vector<std::string>, std::string>> filters = {
      {{"--source", "backup"}, one + three},
      {{"--type", "error"}, two},
      {{"--id", "536879105"}, two},
      {{"--since", "2000-01-01"}, one + two + three},
  };
  // The option name goes into each failure message so that a failing row can be told apart.
  for (const auto& [filter, expected] : filters) {
    std::vector<std::string> args = {"eventlog", "read"};
    args.insert(args.end(), filter.begin(), filter.end());
    ToolResult result = RunTool(args);
    EXPECT_EQ(result.status, 0) << filter[0] << result.err;
    EXPECT_THAT(result.out, MatchesRegex(expected)) << filter[0];
  }
  // --since also takes a bare number; this one keeps no record.
  EXPECT_EQ(RunTool({"eventlog", "read", "--since", "4000000000"}).out, "");

  // JSON gives one object per line: record number, an ISO UTC time, the raw timeGenerated number,
  // the type in lower case, the decimal id, source, inserts and the formatted text with its quotes
  // escaped.
  ToolResult json = RunTool({"eventlog", "read", "--json", "--type", "error"});
  EXPECT_THAT(json.out, MatchesRegex("\\{\"record\": 2, \"time\": \"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\", \"timeGenerated\": "
                                     "[0-9]+, \"type\": \"error\", \"eventId\": 536879105, \"source\": \"Restore\", "
                                     "\"strings\": \\[\"Nightly\"\\], \"text\": \"The job \\\\\"Nightly\\\\\" has started.\"\\}\n"));
}

TEST(ToolEventLog, FollowPrintsRecordsAsTheyCome) {
  ASSERT_EQ(RunTool({"eventlog", "write", "--source", "S", "before"}).status, 0);
  // The writer waits 700 ms so that the reader is already following and has printed the first
  // record before the second one exists.
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    RunTool({"eventlog", "write", "--source", "S", "later"});
  });
  // --max 2 is what ends the follow: it returns once the later record has been printed.
  ToolResult follow = RunTool({"eventlog", "read", "--follow", "--max", "2"});
  // Joined before any check, so the thread has finished before the test goes on.
  writer.join();
  EXPECT_EQ(follow.status, 0) << follow.err;
  EXPECT_THAT(follow.out, MatchesRegex("\\[S - [^]]+\\]\nbefore\n\n\\[S - [^]]+\\]\nlater\n\n"));
}

// A backup must be a new file, and when it cannot be written nothing is removed.
TEST(ToolEventLog, ClearWithAndWithoutBackup) {
  // A record that a refused clear must leave in place.
  ASSERT_EQ(RunTool({"eventlog", "write", "--source", "S", "one"}).status, 0);
  std::string dir = MakeTempDirectory();
  // The backup target already exists, so the clear must refuse to use it.
  std::string backup = WriteFile(dir + "/taken.evt", "x");
  ToolResult refused = RunTool({"eventlog", "clear", "--backup", backup});
  // A refused backup is a failed operation (status 1), and the message names the log and the
  // backup path.
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("event log Application (backup to " + backup + "): not cleared: "));
  EXPECT_THAT(RunTool({"eventlog", "read"}).out, HasSubstr("one"));

  // A path that does not exist yet: the backup is written and the log is emptied.
  ToolResult cleared = RunTool({"eventlog", "clear", "--backup", dir + "/new.evt"});
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  // The backup must be more than a stub; its size is checked against a lower bound.
  EXPECT_GT(ReadFile(dir + "/new.evt").size(), 56u);
  EXPECT_EQ(RunTool({"eventlog", "read"}).out, "");
}

TEST(ToolRegistry, SetGetAndDeleteValuesAndKeys) {
  const std::string key = "HKLM\\Software\\Orbis Works\\Orbis Works Orbis Agent";
  // 0x407 stored as a dword reads back in decimal as 1031.
  ToolResult set = RunTool({"registry", "set", key, "LanguageId", "0x407", "--type", "dword"});
  ASSERT_EQ(set.status, 0) << set.err;
  // Hive names long and short; keys and names without regard to case.
  EXPECT_EQ(RunTool({"registry", "get", "HKEY_LOCAL_MACHINE\\software\\orbis works\\Orbis Works Orbis Agent", "languageid"}).out,
            "1031\n");

  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\A\\B", "Name", "n"}).status, 0);
  // An empty value name sets the key's default value, which get without a name reads back.
  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\A\\B", "", "default"}).status, 0);
  EXPECT_EQ(RunTool({"registry", "get", "HKCU\\A\\B"}).out, "default\n");
  // -1 stored as a dword reads back as 4294967295, its unsigned 32-bit pattern.
  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\A\\B", "N", "-1", "--type", "DWORD"}).status, 0);
  EXPECT_EQ(RunTool({"registry", "get", "HKCU\\A\\B", "N"}).out, "4294967295\n");

  // Deleting a key that has subkeys without --recursive is a failed operation (status 1), not bad
  // input.
  ToolResult parent = RunTool({"registry", "delete", "HKCU\\A", "--key"});
  EXPECT_EQ(parent.status, 1);
  EXPECT_THAT(parent.err, HasSubstr("has subkeys"));
  EXPECT_EQ(RunTool({"registry", "delete", "HKCU\\A\\B", "Name"}).status, 0);
  ToolResult gone = RunTool({"registry", "get", "HKCU\\A\\B", "Name"});
  EXPECT_EQ(gone.status, 1);
  // The message spells the hive out in full even though it was given short.
  EXPECT_THAT(gone.err, HasSubstr("HKEY_CURRENT_USER\\A\\B, Name: not found"));
  // --default deletes the default value, after which get without a name fails.
  EXPECT_EQ(RunTool({"registry", "delete", "HKCU\\A\\B", "--default"}).status, 0);
  EXPECT_EQ(RunTool({"registry", "get", "HKCU\\A\\B"}).status, 1);
  // With --recursive the parent goes too, taking B and its value N with it.
  EXPECT_EQ(RunTool({"registry", "delete", "HKCU\\A", "--key", "--recursive"}).status, 0);
  EXPECT_EQ(RunTool({"registry", "get", "HKCU\\A\\B", "N"}).status, 1);
}

TEST(ToolRegistry, ListShowsValuesWithTypesAndSubkeysAsTextAndJson) {
  // Setting a value under a path that does not exist creates every missing key; the quote in the
  // data exercises escaping.
  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\L\\Sub\\Deep", "S", "t\"x"}).status, 0);
  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\L", "D", "7", "--type", "dword"}).status, 0);
  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\L", "", "def"}).status, 0);
  // Without --recursive the key's values come first, the default shown as "(Default)", then each
  // direct subkey by name alone, so Deep is not shown.
  ToolResult flat = RunTool({"registry", "list", "HKCU\\L"});
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(flat.out, "HKEY_CURRENT_USER\\L\n    (Default)    REG_SZ    def\n    D    REG_DWORD    7\n"
                      "HKEY_CURRENT_USER\\L\\Sub\n");
  // --recursive prints one block per key separated by an empty line; a key without values is its
  // name alone.
  ToolResult deep = RunTool({"registry", "list", "HKCU\\L", "--recursive"});
  EXPECT_THAT(deep.out, HasSubstr("\n\nHKEY_CURRENT_USER\\L\\Sub\n\nHKEY_CURRENT_USER\\L\\Sub\\Deep\n    S    REG_SZ    t\"x\n"));
  // The JSON form nests subkeys as objects of the same shape, uses empty arrays where there is
  // nothing, and escapes the quote in the data.
  ToolResult json = RunTool({"registry", "list", "HKCU\\L\\Sub", "--recursive", "--json"});
  EXPECT_EQ(json.out, "{\"key\": \"HKEY_CURRENT_USER\\\\L\\\\Sub\", \"values\": [], \"subkeys\": [{\"key\": "
                      "\"HKEY_CURRENT_USER\\\\L\\\\Sub\\\\Deep\", \"values\": [{\"name\": \"S\", \"type\": \"REG_SZ\", "
                      "\"data\": \"t\\\"x\"}], \"subkeys\": []}]}\n");
  // A dword's data is a JSON number, not a string.
  EXPECT_EQ(RunTool({"registry", "get", "HKCU\\L", "D", "--json"}).out,
            "{\"key\": \"HKEY_CURRENT_USER\\\\L\", \"name\": \"D\", \"type\": \"REG_DWORD\", \"data\": 7}\n");
  EXPECT_EQ(RunTool({"registry", "list", "HKCU\\Missing"}).status, 1);
}

// The export is UTF-16LE with a byte-order mark as the registry editor writes it; importing it
// into an emptied store gives the same export again.
TEST(ToolRegistry, ExportDeleteImportRestoresTheSameTree) {
  // The value holds a non-ASCII character as UTF-8 (the same character as in the expected text
  // below), a backslash and quotes, so the export must escape them.
  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\E\\A", "Name", "K\xc3\xb6ln \\ \"q\""}).status, 0);
  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\E\\A", "N", "0x407", "--type", "dword"}).status, 0);
  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\E\\A\\B", "", "default"}).status, 0);
  std::string dir = MakeTempDirectory();
  ASSERT_EQ(RunTool({"registry", "export", "HKCU\\E", dir + "/e.reg"}).status, 0);
  const std::string exported = ReadFile(dir + "/e.reg");
  // Expected file: byte-order mark and header, each key in brackets, "N" before "Name" although it
  // was written after it, backslashes and quotes escaped, the default value as @, and CRLF line
  // ends with an empty line after each key.
  std::u16string expected = u"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\E]\r\n\r\n"
                            u"[HKEY_CURRENT_USER\\E\\A]\r\n\"N\"=dword:00000407\r\n\"Name\"=\"K\u00f6ln \\\\ \\\"q\\\"\"\r\n\r\n"
                            u"[HKEY_CURRENT_USER\\E\\A\\B]\r\n@=\"default\"\r\n\r\n";
  // The char16_t buffer is compared as raw bytes, which equal the UTF-16LE file only on a
  // little-endian host.
  EXPECT_EQ(exported, std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));

  // The whole tree is removed, so the import must rebuild all of it.
  ASSERT_EQ(RunTool({"registry", "delete", "HKCU\\E", "--key", "--recursive"}).status, 0);
  ToolResult imported = RunTool({"registry", "import", dir + "/e.reg"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  ASSERT_EQ(RunTool({"registry", "export", "HKCU\\E", dir + "/again.reg"}).status, 0);
  // Exporting the imported tree must give the same bytes.
  EXPECT_EQ(ReadFile(dir + "/again.reg"), exported);
  // Unlike the event log backup, an export does not refuse an existing target file.
  EXPECT_EQ(RunTool({"registry", "export", "HKCU\\E", dir + "/again.reg"}).status, 0);  // replaces the file
}

TEST(ToolRegistry, ImportReadsUtf8WithContinuationsAndDeletionsAndRefusesBadFilesWhole) {
  std::string dir = MakeTempDirectory();
  // A key and a value that the import must delete.
  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\I\\Old", "V", "1"}).status, 0);
  ASSERT_EQ(RunTool({"registry", "set", "HKCU\\I", "Gone", "1"}).status, 0);
  // UTF-8 without a mark and with LF line ends: a comment line, a key deletion written [-...], a
  // value deletion written =-, hex data continued onto the next line after a trailing backslash,
  // and a hex(7) multi-string.
  std::string file = WriteFile(dir + "/i.reg",
                               "Windows Registry Editor Version 5.00\n\n; a comment\n[-HKEY_CURRENT_USER\\I\\Old]\n"
                               "[HKEY_CURRENT_USER\\I]\n\"Gone\"=-\n\"Bin\"=hex:01,02,\\\n  03\n\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n");
  ToolResult result = RunTool({"registry", "import", file});
  ASSERT_EQ(result.status, 0) << result.err;
  // Binary data reads back as hex digits, the continued line joined on.
  EXPECT_EQ(RunTool({"registry", "get", "HKCU\\I", "Bin"}).out, "010203\n");
  // A multi-string prints one string per line.
  EXPECT_EQ(RunTool({"registry", "get", "HKCU\\I", "Multi"}).out, "a\nb\n");
  EXPECT_EQ(RunTool({"registry", "get", "HKCU\\I", "Gone"}).status, 1);
  EXPECT_EQ(RunTool({"registry", "get", "HKCU\\I\\Old", "V"}).status, 1);

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"REGEDIT4\n[HKEY_CURRENT_USER\\I]\n", "line 1"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\I]\n\"X\"=\"1\"\n\"Y\"=dword:1234567890\n", "line 4"},
      {"Windows Registry Editor Version 5.00\n\"X\"=\"1\"\n", "line 2"},  // a value before any key
      {"Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\I]\n\"X\"=\"1\"\n", "line 2"},
      {std::string("\xff\xfeW\0", 4) + "x", "UTF-16"},
  };
  // Each is bad input (status 2), and X, valid in earlier lines, never appears, so the file is
  // checked whole before anything is written.
  for (const auto& [content, where] : bad) {
    ToolResult refused = RunTool({"registry", "import", WriteFile(dir + "/bad.reg", content)});
    EXPECT_EQ(refused.status, 2) << where;
    EXPECT_THAT(refused.err, HasSubstr(where));
    EXPECT_EQ(RunTool({"registry", "get", "HKCU\\I", "X"}).status, 1) << where;  // nothing was written
  }
}

}  // namespace
}  // namespace OwTest
