#include "catalog/cli/session.h"

#include "tests/catalog/cli/cli_test.h"

#include <cstdlib>
#include <filesystem>

using namespace catalog::cli;

namespace {

/// Gives an environment variable another value for a scope.
class Variable
{
public:
    Variable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
    ~Variable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(Session, database_of_the_command_line_goes_before_the_environments)
{
    const Variable named("BACKUP_SET_DATABASE", "sqlite:/env.db");
    const Variable data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(database_url("sqlite:/given.db"), "sqlite:/given.db");
    EXPECT_EQ(database_url(""), "sqlite:/env.db");
}

TEST(Session, default_database_lies_in_the_users_data_folder)
{
    const Variable named("BACKUP_SET_DATABASE", nullptr);
    const Variable home("HOME", "/home/op");
    {
        const Variable data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(database_url(""), "sqlite:/data/backup-set/catalog.db");
    }
    {
        const Variable data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(database_url(""), "sqlite:/home/op/.local/share/backup-set/catalog.db");
    }
    {
        const Variable data("XDG_DATA_HOME", "relative"); // does not count
        EXPECT_EQ(database_url(""), "sqlite:/home/op/.local/share/backup-set/catalog.db");
    }
    {
        const Variable data("XDG_DATA_HOME", nullptr);
        const Variable no_home("HOME", nullptr);
        EXPECT_EQ(database_url(""), "");
    }
}

TEST(Session, folder_of_the_default_database_is_made)
{
    const Temp_Dir dir;
    const Variable named("BACKUP_SET_DATABASE", nullptr);
    const Variable data("XDG_DATA_HOME", dir.file("new/data").c_str());
    EXPECT_EQ(cli_test::run({"record", "-"}, cli_test::document(1)).exit, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("new/data/backup-set/catalog.db")));
    EXPECT_EQ(cli_test::lines(cli_test::run({"list", "--format", "ndjson"}).out).size(), 1u);
}

TEST(Session, folder_that_cannot_be_made_is_a_failure)
{
    const Variable named("BACKUP_SET_DATABASE", nullptr);
    const Variable data("XDG_DATA_HOME", "/dev/null");
    const cli_test::Result result = cli_test::run({"list"});
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(result.err, "backup-set: error: cannot make the folder /dev/null/backup-set: Not a directory\n");
}

TEST(Session, no_database_at_all_is_a_usage_error)
{
    const Variable named("BACKUP_SET_DATABASE", nullptr);
    const Variable data("XDG_DATA_HOME", nullptr);
    const Variable home("HOME", nullptr);
    const cli_test::Result result = cli_test::run({"list"});
    EXPECT_EQ(result.exit, 2);
    EXPECT_EQ(cli_test::lines(result.err).size(), 1u) << result.err;
}

TEST(Session, messages_show_no_password)
{
    EXPECT_EQ(without_password("postgresql://op:secret@db/catalog"), "postgresql://op:***@db/catalog");
    EXPECT_EQ(without_password("postgresql://op@db:5432/catalog"), "postgresql://op@db:5432/catalog");
    EXPECT_EQ(without_password("postgresql:///c?user=op&password=secret&host=h"),
              "postgresql:///c?user=op&password=***&host=h");
    EXPECT_EQ(without_password("postgresql:///c?password=secret"), "postgresql:///c?password=***");
    EXPECT_EQ(without_password("sqlite:/a:b@c/d"), "sqlite:/a:b@c/d");
    const cli_test::Result result =
        cli_test::run({"--database", "postgresql://op:secret@nowhere.invalid/catalog", "list"});
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(result.err.find("secret"), std::string::npos) << result.err;
}

TEST(Session, exit_codes_of_errors)
{
    using catalog::Error;
    EXPECT_EQ(exit_code(Error{.kind = Error::REFUSED, .message = {}, .key = {}, .database = {}}), 4);
    EXPECT_EQ(exit_code(Error{.kind = Error::CONFLICT, .message = {}, .key = {}, .database = {}}), 4);
    EXPECT_EQ(exit_code(Error{.kind = Error::NOT_FOUND, .message = {}, .key = {}, .database = {}}), 3);
    EXPECT_EQ(exit_code(Error{.kind = Error::SCHEMA, .message = {}, .key = {}, .database = {}}), 1);
    EXPECT_EQ(exit_code(Error{.kind = Error::DATABASE, .message = {}, .key = {}, .database = {}}), 1);
}
