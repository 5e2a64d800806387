// eventlog write/read/clear and registry get/set/delete/list/export/import, against the stores in
// the test's sandbox.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ToolRunner.h"
#include "support/TestEnvironment.h"

namespace OwTest {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// The default message file lies beside the library.
ToolResult Store(std::vector<std::string> args) { return RunToolWithLibraryDrive(std::move(args)); }

TEST(ToolEventLog, WrittenRecordsReadBackInBothDirectionsAndFromARecord) {
  ToolResult first = Store({"eventlog", "write", "--source", "Backup", "--type", "warning", "disk almost full", "D:"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  ASSERT_EQ(Store({"eventlog", "write", "--source", "Restore", "--type", "1", "second"}).status, 0);
  ASSERT_EQ(Store({"eventlog", "write", "--source", "Backup", "third"}).status, 0);

  const std::string head = "\\[[A-Za-z]+ - [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} [0-9]{4} - ";
  ToolResult all = Store({"eventlog", "read"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_THAT(all.out, MatchesRegex(head + "Warning\\]\ndisk almost full\nD:\n\n" + head + "Error\\]\nsecond\n\n" + head +
                                    "Information\\]\nthird\n\n"));
  EXPECT_THAT(all.out, StartsWith("[Backup - "));

  ToolResult newest = Store({"eventlog", "read", "--backwards", "--max", "1"});
  EXPECT_THAT(newest.out, MatchesRegex(head + "Information\\]\nthird\n\n"));
  ToolResult fromTwo = Store({"eventlog", "read", "--from", "2"});
  EXPECT_THAT(fromTwo.out, MatchesRegex(head + "Error\\]\nsecond\n\n" + head + "Information\\]\nthird\n\n"));
  EXPECT_EQ(Store({"eventlog", "read", "--log", "System"}).out, "");
}

TEST(ToolEventLog, ReadFiltersBySourceTypeIdAndTime) {
  ASSERT_EQ(Store({"eventlog", "write", "--source", "Backup", "--type", "warning", "w1"}).status, 0);
  ASSERT_EQ(Store({"eventlog", "write", "--source", "Restore", "--type", "error", "--id", "0x20002001", "Nightly"}).status, 0);
  ASSERT_EQ(Store({"eventlog", "write", "--source", "BACKUP", "i1"}).status, 0);
  auto texts = [](std::vector<std::string> filter) {
    std::vector<std::string> args = {"eventlog", "read"};
    args.insert(args.end(), filter.begin(), filter.end());
    ToolResult result = Store(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string lines;  // the text lines, without the head lines
    for (size_t at = 0; at < result.out.size();) {
      size_t end = result.out.find('\n', at);
      std::string line = result.out.substr(at, end - at);
      if (!line.empty() && line[0] != '[') lines += line + ";";
      at = end + 1;
    }
    return lines;
  };
  EXPECT_EQ(texts({"--source", "backup"}), "w1;i1;");
  EXPECT_EQ(texts({"--type", "error"}), "The job \"Nightly\" has started.;");
  EXPECT_EQ(texts({"--type", "warning", "--type", "4"}), "w1;i1;");
  EXPECT_EQ(texts({"--id", "536879105"}), "The job \"Nightly\" has started.;");
  EXPECT_EQ(texts({"--source", "Backup", "--backwards", "--max", "1"}), "i1;");
  EXPECT_EQ(texts({"--since", "2000-01-01"}), "w1;The job \"Nightly\" has started.;i1;");
  EXPECT_EQ(texts({"--since", "4000000000"}), "");

  ToolResult json = Store({"eventlog", "read", "--json", "--type", "error"});
  EXPECT_THAT(json.out, MatchesRegex("\\{\"record\": 2, \"time\": \"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\", \"timeGenerated\": "
                                     "[0-9]+, \"type\": \"error\", \"eventId\": 536879105, \"source\": \"Restore\", "
                                     "\"strings\": \\[\"Nightly\"\\], \"text\": \"The job \\\\\"Nightly\\\\\" has started.\"\\}\n"));
}

TEST(ToolEventLog, FollowPrintsRecordsAsTheyCome) {
  ASSERT_EQ(Store({"eventlog", "write", "--source", "S", "before"}).status, 0);
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Store({"eventlog", "write", "--source", "S", "later"});
  });
  ToolResult follow = Store({"eventlog", "read", "--follow", "--max", "2"});
  writer.join();
  EXPECT_EQ(follow.status, 0) << follow.err;
  EXPECT_THAT(follow.out, MatchesRegex("\\[S - [^]]+\\]\nbefore\n\n\\[S - [^]]+\\]\nlater\n\n"));
}

// Clearing keeps the numbering; a backup must be a new file, and when it cannot be written
// nothing is removed.
TEST(ToolEventLog, ClearWithAndWithoutBackup) {
  ASSERT_EQ(Store({"eventlog", "write", "--source", "S", "one"}).status, 0);
  std::string dir = MakeTempDirectory();
  std::string backup = WriteFile(dir + "/taken.evt", "x");
  ToolResult refused = Store({"eventlog", "clear", "--backup", backup});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("event log Application (backup to " + backup + "): not cleared: "));
  EXPECT_THAT(Store({"eventlog", "read"}).out, HasSubstr("one"));

  ToolResult cleared = Store({"eventlog", "clear", "--backup", dir + "/new.evt"});
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_GT(ReadFile(dir + "/new.evt").size(), 56u);
  EXPECT_EQ(Store({"eventlog", "read"}).out, "");
  ASSERT_EQ(Store({"eventlog", "write", "--source", "S", "two"}).status, 0);
  EXPECT_EQ(Store({"eventlog", "clear", "--log", "System"}).status, 0);
  ToolResult next = Store({"eventlog", "read", "--json"});
  EXPECT_THAT(next.out, ::testing::StartsWith("{\"record\": 2, "));
}

TEST(ToolRegistry, SetGetAndDeleteValuesAndKeys) {
  const std::string key = "HKLM\\Software\\Orbis Works\\Orbis Works Orbis Agent";
  ToolResult set = Store({"registry", "set", key, "LanguageId", "0x407", "--type", "dword"});
  ASSERT_EQ(set.status, 0) << set.err;
  // Hive names long and short, keys and names without regard to case.
  EXPECT_EQ(Store({"registry", "get", "HKEY_LOCAL_MACHINE\\software\\orbis works\\Orbis Works Orbis Agent", "languageid"}).out,
            "1031\n");
  EXPECT_EQ(Store({"language"}).out, "1031 deu\n");  // the library reads the same store

  ASSERT_EQ(Store({"registry", "set", "HKCU\\A\\B", "Name", "K\xc3\xb6ln"}).status, 0);
  EXPECT_EQ(Store({"registry", "get", "HKEY_CURRENT_USER\\A\\B", "NAME"}).out, "K\xc3\xb6ln\n");
  ASSERT_EQ(Store({"registry", "set", "HKCU\\A\\B", "", "default"}).status, 0);
  EXPECT_EQ(Store({"registry", "get", "HKCU\\A\\B"}).out, "default\n");
  ASSERT_EQ(Store({"registry", "set", "HKCU\\A\\B", "N", "-1", "--type", "DWORD"}).status, 0);
  EXPECT_EQ(Store({"registry", "get", "HKCU\\A\\B", "N"}).out, "4294967295\n");

  ToolResult parent = Store({"registry", "delete", "HKCU\\A", "--key"});
  EXPECT_EQ(parent.status, 1);
  EXPECT_THAT(parent.err, HasSubstr("has subkeys"));
  EXPECT_EQ(Store({"registry", "delete", "HKCU\\A\\B", ""}).status, 2);  // an empty name is not the key
  EXPECT_EQ(Store({"registry", "get", "HKCU\\A\\B", "Name"}).status, 0);
  EXPECT_EQ(Store({"registry", "delete", "HKCU\\A\\B", "Name"}).status, 0);
  ToolResult gone = Store({"registry", "get", "HKCU\\A\\B", "Name"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_THAT(gone.err, HasSubstr("HKEY_CURRENT_USER\\A\\B, Name: not found"));
  EXPECT_EQ(Store({"registry", "delete", "HKCU\\A\\B", "--default"}).status, 0);
  EXPECT_EQ(Store({"registry", "get", "HKCU\\A\\B"}).status, 1);
  EXPECT_EQ(Store({"registry", "delete", "HKCU\\A", "--key", "--recursive"}).status, 0);
  EXPECT_EQ(Store({"registry", "get", "HKCU\\A\\B", "N"}).status, 1);
  EXPECT_EQ(Store({"registry", "delete", "HKCU\\A", "--key"}).status, 1);
}

TEST(ToolRegistry, ListShowsValuesWithTypesAndSubkeysAsTextAndJson) {
  ASSERT_EQ(Store({"registry", "set", "HKCU\\L\\Sub\\Deep", "S", "t\"x"}).status, 0);
  ASSERT_EQ(Store({"registry", "set", "HKCU\\L", "D", "7", "--type", "dword"}).status, 0);
  ASSERT_EQ(Store({"registry", "set", "HKCU\\L", "", "def"}).status, 0);
  ToolResult flat = Store({"registry", "list", "HKCU\\L"});
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(flat.out, "HKEY_CURRENT_USER\\L\n    (Default)    REG_SZ    def\n    D    REG_DWORD    7\n"
                      "HKEY_CURRENT_USER\\L\\Sub\n");
  ToolResult deep = Store({"registry", "list", "HKCU\\L", "--recursive"});
  EXPECT_THAT(deep.out, HasSubstr("\n\nHKEY_CURRENT_USER\\L\\Sub\n\nHKEY_CURRENT_USER\\L\\Sub\\Deep\n    S    REG_SZ    t\"x\n"));
  ToolResult json = Store({"registry", "list", "HKCU\\L\\Sub", "--recursive", "--json"});
  EXPECT_EQ(json.out, "{\"key\": \"HKEY_CURRENT_USER\\\\L\\\\Sub\", \"values\": [], \"subkeys\": [{\"key\": "
                      "\"HKEY_CURRENT_USER\\\\L\\\\Sub\\\\Deep\", \"values\": [{\"name\": \"S\", \"type\": \"REG_SZ\", "
                      "\"data\": \"t\\\"x\"}], \"subkeys\": []}]}\n");
  EXPECT_EQ(Store({"registry", "get", "HKCU\\L", "D", "--json"}).out,
            "{\"key\": \"HKEY_CURRENT_USER\\\\L\", \"name\": \"D\", \"type\": \"REG_DWORD\", \"data\": 7}\n");
  EXPECT_EQ(Store({"registry", "list", "HKCU\\Missing"}).status, 1);
}

// The export is UTF-16LE with a byte-order mark as the registry editor writes it; importing it
// into an emptied store gives the same export again.
TEST(ToolRegistry, ExportDeleteImportRestoresTheSameTree) {
  ASSERT_EQ(Store({"registry", "set", "HKCU\\E\\A", "Name", "K\xc3\xb6ln \\ \"q\""}).status, 0);
  ASSERT_EQ(Store({"registry", "set", "HKCU\\E\\A", "N", "0x407", "--type", "dword"}).status, 0);
  ASSERT_EQ(Store({"registry", "set", "HKCU\\E\\A\\B", "", "default"}).status, 0);
  std::string dir = MakeTempDirectory();
  ASSERT_EQ(Store({"registry", "export", "HKCU\\E", dir + "/e.reg"}).status, 0);
  const std::string exported = ReadFile(dir + "/e.reg");
  std::u16string expected = u"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\E]\r\n\r\n"
                            u"[HKEY_CURRENT_USER\\E\\A]\r\n\"N\"=dword:00000407\r\n\"Name\"=\"K\u00f6ln \\\\ \\\"q\\\"\"\r\n\r\n"
                            u"[HKEY_CURRENT_USER\\E\\A\\B]\r\n@=\"default\"\r\n\r\n";
  EXPECT_EQ(exported, std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));

  ASSERT_EQ(Store({"registry", "delete", "HKCU\\E", "--key", "--recursive"}).status, 0);
  ToolResult imported = Store({"registry", "import", dir + "/e.reg"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  ASSERT_EQ(Store({"registry", "export", "HKCU\\E", dir + "/again.reg"}).status, 0);
  EXPECT_EQ(ReadFile(dir + "/again.reg"), exported);
  EXPECT_EQ(Store({"registry", "export", "HKCU\\E", dir + "/again.reg"}).status, 0);  // replaces the file
}

TEST(ToolRegistry, ImportReadsUtf8WithContinuationsAndDeletionsAndRefusesBadFilesWhole) {
  std::string dir = MakeTempDirectory();
  ASSERT_EQ(Store({"registry", "set", "HKCU\\I\\Old", "V", "1"}).status, 0);
  ASSERT_EQ(Store({"registry", "set", "HKCU\\I", "Gone", "1"}).status, 0);
  std::string file = WriteFile(dir + "/i.reg",
                               "Windows Registry Editor Version 5.00\n\n; a comment\n[-HKEY_CURRENT_USER\\I\\Old]\n"
                               "[HKEY_CURRENT_USER\\I]\n\"Gone\"=-\n\"Bin\"=hex:01,02,\\\n  03\n\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n");
  ToolResult result = Store({"registry", "import", file});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Store({"registry", "get", "HKCU\\I", "Bin"}).out, "010203\n");
  EXPECT_EQ(Store({"registry", "get", "HKCU\\I", "Multi"}).out, "a\nb\n");
  EXPECT_EQ(Store({"registry", "get", "HKCU\\I", "Gone"}).status, 1);
  EXPECT_EQ(Store({"registry", "get", "HKCU\\I\\Old", "V"}).status, 1);

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"REGEDIT4\n[HKEY_CURRENT_USER\\I]\n", "line 1"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\I]\n\"X\"=\"1\"\n\"Y\"=dword:1234567890\n", "line 4"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\I]\n\"X\"=\"1\"\n\"Z\"=hex:0g\n", "line 4"},
      {"Windows Registry Editor Version 5.00\n\"X\"=\"1\"\n", "line 2"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\I]\n\"X\"=\"1\"\n", "line 2"},
      {std::string("\xff\xfeW\0", 4) + "x", "UTF-16"},
  };
  for (const auto& [content, where] : bad) {
    ToolResult refused = Store({"registry", "import", WriteFile(dir + "/bad.reg", content)});
    EXPECT_EQ(refused.status, 2) << where;
    EXPECT_THAT(refused.err, HasSubstr(where));
    EXPECT_EQ(Store({"registry", "get", "HKCU\\I", "X"}).status, 1) << where;  // nothing was written
  }
}

}  // namespace
}  // namespace OwTest
