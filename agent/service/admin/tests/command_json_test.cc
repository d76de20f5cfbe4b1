// The commands' JSON form: what each writes, how the factory rebuilds them (key and field names
// in any case, kinds checked, later members, lists, numbers cut to their width, the slashed
// folder paths), and the bodies that name no command or a list that is not of strings.
#include <gtest/gtest.h>

#include <limits>

#include "agent/service/admin/Commands.h"
#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"

namespace Vedev::Admin {
namespace {

std::string TextOf(const BaseRemoteCommand& command) {
  json::Object object;
  command.WriteJson(object);
  std::string text;
  json::Writer::Write(object, text);
  return text;
}

json::Object Parse(const std::string& text) {
  json::Object object;
  json::Reader::Read(text, object);
  return object;
}

// The text of the command the body rebuilds; "none" when it names none.
std::string Rebuilt(const std::string& body) {
  Scoped<BaseRemoteCommand> command = CreateCommand(Parse(body));
  return command ? TextOf(*command) : "none";
}

TEST(CommandJson, EachCommandWritesItsKeyAndFieldsInOrder) {
  struct Case {
    Scoped<BaseRemoteCommand> command;
    std::string text;
  } cases[] = {
      {MakeScoped<KeepAdminAliveCommand>(), "{\n\t\"ping_task\" : {}\n}"},
      {MakeScoped<FixFolderPermissionsCommand>("/g"),
       "{\n\t\"fix_folder_permissions\" : {\n\t\t\"folder_path\" : \"/g\"\n\t}\n}"},
      {MakeScoped<FixFileAttributesCommand>("/g/f", -3),
       "{\n\t\"fix_file_attributes\" : {\n\t\t\"file_path\" : \"/g/f\",\n\t\t\"file_attributes\" : "
       "-3.000000\n\t}\n}"},
      {MakeScoped<PreallocateFileCommand>("/g/f", 5000000000ull),
       "{\n\t\"preallocate_file\" : {\n\t\t\"file_path\" : \"/g/f\",\n\t\t\"file_size\" : "
       "5000000000.000000\n\t}\n}"},
      {MakeScoped<CreateLinkCommand>("/t", "/l", nullptr, "", "d", nullptr),
       "{\n\t\"create_link\" : {\n\t\t\"target\" : \"/t\",\n\t\t\"link\" : \"/l\",\n\t\t"
       "\"description\" : \"d\"\n\t}\n}"},
      {MakeScoped<ExecuteBinaryCommand>("/g/run", std::vector<std::string>{}, true),
       "{\n\t\"execute\" : {\n\t\t\"binary_path\" : \"/g/run\",\n\t\t\"blocking\" : true\n\t}\n}"},
      {MakeScoped<ExecuteBinaryCommand>("/g/run", std::vector<std::string>{"a b"}, false),
       "{\n\t\"execute\" : {\n\t\t\"binary_path\" : \"/g/run\",\n\t\t\"blocking\" : false,\n\t\t"
       "\"launch_arguments\" : [\n\t\t\t\"a b\"\n\t\t]\n\t}\n}"},
      {MakeScoped<SetProcessTokenCommand>(7u, "AB", true),
       "{\n\t\"set_process_token\" : {\n\t\t\"process_id\" : 7.000000,\n\t\t"
       "\"process_token_string\" : \"AB\",\n\t\t\"process_token_value\" : true\n\t}\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextOf(*c.command), c.text);
    // What a command writes, the factory reads back as the same command.
    EXPECT_EQ(Rebuilt(TextOf(*c.command)), c.text);
  }
}

TEST(CommandJson, TheFactoryReadsByTheRules) {
  struct Case {
    const char* body;
    const char* rebuilt;
  } cases[] = {
      // Key and field names in any case.
      {R"({"CREATE_FOLDER": {"FOLDER_PATH": "/g/a"}})",
       "{\n\t\"create_folder\" : {\n\t\t\"folder_path\" : \"/g/a\"\n\t}\n}"},
      // A member of the wrong kind is passed over; a later one overwrites.
      {R"({"move_path": {"old_path": 5, "new_path": "/b", "NEW_PATH": "/c", "Old_Path": "/a"}})",
       "{\n\t\"move_path\" : {\n\t\t\"old_path\" : \"/a\",\n\t\t\"new_path\" : \"/c\"\n\t}\n}"},
      // A list grows with every member; blocking is read from its boolean only.
      {R"({"execute": {"launch_arguments": ["x"], "blocking": 1, "Launch_Arguments": ["y"]}})",
       "{\n\t\"execute\" : {\n\t\t\"binary_path\" : \"\",\n\t\t\"blocking\" : false,\n\t\t"
       "\"launch_arguments\" : [\n\t\t\t\"x\",\n\t\t\t\"y\"\n\t\t]\n\t}\n}"},
      // Numbers are cut toward zero to the field's width.
      {R"({"fix_file_attributes": {"file_attributes": -5.9}})",
       "{\n\t\"fix_file_attributes\" : {\n\t\t\"file_path\" : \"\",\n\t\t\"file_attributes\" : "
       "-5.000000\n\t}\n}"},
      {R"({"set_process_token": {"process_id": -1}})",
       "{\n\t\"set_process_token\" : {\n\t\t\"process_id\" : 4294967295.000000,\n\t\t"
       "\"process_token_string\" : \"\",\n\t\t\"process_token_value\" : false\n\t}\n}"},
      {R"({"preallocate_file": {"file_size": 1e30}})",
       "{\n\t\"preallocate_file\" : {\n\t\t\"file_path\" : \"\",\n\t\t\"file_size\" : "
       "18446744073709551616.000000\n\t}\n}"},
      // Folder paths of these two come with slashes; the others keep their backslashes.
      {R"({"fix_folder_permissions": {"folder_path": "C:\\g\\h"}})",
       "{\n\t\"fix_folder_permissions\" : {\n\t\t\"folder_path\" : \"C:/g/h\"\n\t}\n}"},
      {R"({"delete_folder": {"folder_path": "C:\\g"}})",
       "{\n\t\"delete_folder\" : {\n\t\t\"folder_path\" : \"C:\\\\g\"\n\t}\n}"},
      // The last key decides the class, its fields come from its own member...
      {R"({"move_path": {"old_path": "/a"}, "create_folder": {"folder_path": "/b"}})",
       "{\n\t\"create_folder\" : {\n\t\t\"folder_path\" : \"/b\"\n\t}\n}"},
      // ...and from every later member that holds an object.
      {R"({"create_folder": {"folder_path": "/b"}, "extra": {"folder_path": "/c"}})",
       "{\n\t\"create_folder\" : {\n\t\t\"folder_path\" : \"/c\"\n\t}\n}"},
      // Nothing names a command.
      {R"({})", "none"},
      {R"({"create_folder": "/b"})", "none"},
      {R"({"extra": {"folder_path": "/c"}, "ping": {}})", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rebuilt(c.body), c.rebuilt) << c.body;
}

TEST(CommandJson, ASlashedFolderPathKeeps1023Bytes) {
  const std::string longPath = "/" + std::string(2000, 'a');
  Scoped<BaseRemoteCommand> command =
      CreateCommand(Parse("{\"create_folder\": {\"folder_path\": \"" + longPath + "\"}}"));
  ASSERT_TRUE(command);
  EXPECT_EQ(TextOf(*command), "{\n\t\"create_folder\" : {\n\t\t\"folder_path\" : \"" +
                                  longPath.substr(0, 1023) + "\"\n\t}\n}");
}

TEST(CommandJson, AListOfOtherThanStringsIsABadCast) {
  EXPECT_THROW(
      {
        try {
          CreateCommand(Parse(R"({"execute": {"launch_arguments": ["a", {}]}})"));
        } catch (const json::Exception& fault) {
          EXPECT_STREQ(fault.what(), "Bad cast");
          throw;
        }
      },
      json::Exception);
}

TEST(CommandJson, TheBaseHasNoKey) {
  class Bare final : public BaseRemoteCommand {
   public:
    bool Execute() override { return false; }
    void WriteJson(json::Object&) const override {}
    void ReadJson(const json::Object&) override {}
  } bare;
  EXPECT_STREQ(bare.GetName(), "invalid_task");
}

}  // namespace
}  // namespace Vedev::Admin
