#include "tests/platform/database/database_test.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace database::sql;

class PostgreSQL : public One_Engine_Test
{
protected:
    PostgreSQL() : One_Engine_Test(Engine::POSTGRESQL) {}

    static std::string value(Database_Connection& connection, std::string_view sql)
    {
        class Value final : public Noting_Printer
        {
        public:
            std::string text;

        protected:
            bool note(int, const char*, const std::string& value) override
            {
                text = value.substr(2); // without the sign of its kind
                return true;
            }
        } printer;
        EXPECT_TRUE(connection.query_and_print(SQL(sql), printer, GM_FIRST_COL)) << connection.last_error().text();
        return printer.text;
    }
    std::string value(std::string_view sql) const { return value(connection(), sql); }

    /// The number of the server's process that serves a connection.
    std::string backend() const { return value("SELECT pg_backend_pid() AS pid"); }

    /// Ends that process, and waits until it is gone.
    void kill(const std::string& backend) const
    {
        const auto other = open();
        EXPECT_EQ(value(*other, "SELECT pg_terminate_backend(" + backend + ", 10000) AS done"), "true");
    }

    static Database_Error refused(const std::string& url)
    {
        const Log_Capture log;
        Database_Error error;
        EXPECT_EQ(Database_Connection::open(url, &error), nullptr) << url;
        EXPECT_EQ(log.count(LM_ERROR), 1u) << log.text();
        EXPECT_EQ(log.text().find("geheim"), std::string::npos) << "the password is in the log: " << log.text();
        return error;
    }
};

/// Runs a function when an integer of a certain value comes.
class At_Value final : public Noting_Printer
{
public:
    At_Value(ACE_INT64 value, std::function<void()> function) : value_(value), function_(std::move(function)) {}

    bool print_int(int index, const char* key, ACE_INT64 value) override
    {
        if (value == value_) {
            function_();
        }
        ++count;
        return Noting_Printer::print_int(index, key, value);
    }
    int count = 0;

private:
    ACE_INT64 value_;
    std::function<void()> function_;
};

} // namespace

TEST_F(PostgreSQL, session_is_set_up)
{
    EXPECT_EQ(value("SELECT current_setting('TimeZone') AS v"), "UTC");
    EXPECT_EQ(value("SELECT current_setting('client_encoding') AS v"), "UTF8");
    EXPECT_EQ(value("SELECT current_setting('standard_conforming_strings') AS v"), "on");
    EXPECT_EQ(value("SELECT current_setting('application_name') AS v"), "backup-set");
    EXPECT_EQ(connection().dialect(), SQL_Dialect::POSTGRESQL);
}

TEST_F(PostgreSQL, options_of_the_url_are_kept)
{
    const auto other = Database_Connection::open(
        url() + "&application_name=mine&options=-c%20TimeZone%3DAsia/Tokyo%20-c%20statement_timeout%3D12345");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(value(*other, "SELECT current_setting('application_name') AS v"), "mine");
    EXPECT_EQ(value(*other, "SELECT current_setting('statement_timeout') AS v"), "12345ms");
    EXPECT_EQ(value(*other, "SELECT current_setting('TimeZone') AS v"), "UTC")
        << "times are UTC, whatever is asked for";
}

TEST_F(PostgreSQL, server_that_does_not_answer_is_a_lost_connection)
{
    for (const char* bad :
         {"postgresql://user:geheim@localhost:1/db", "postgres:///db?host=/no/such/directory&password=geheim"})
    {
        const Database_Error error = refused(bad);
        EXPECT_EQ(error.kind, Database_Error::CONNECTION_LOST) << error.text();
        EXPECT_TRUE(error.message.starts_with("cannot connect: ")) << error.text();
    }
    EXPECT_EQ(refused(url() + "&nonsense=1&password=geheim").message,
              "cannot connect: invalid URI query parameter: \"nonsense\"");
}

TEST_F(PostgreSQL, unknown_scheme_is_refused_without_showing_the_url)
{
    const Database_Error error = refused("mysql://user:geheim@host/db");
    EXPECT_EQ(error.kind, Database_Error::OTHER);
    EXPECT_EQ(error.text().find("geheim"), std::string::npos);
    refused("");
    refused("/path/only");
}

TEST_F(PostgreSQL, connection_lost_between_two_operations_is_made_anew)
{
    make_table();
    add_rows(3);
    kill(backend());
    EXPECT_EQ(value("SELECT count(*) AS n FROM t"), "3");
    kill(backend());
    add_rows(1, 4);
    kill(backend());
    EXPECT_TRUE(connection().begin_write());
    add_rows(1, 5);
    EXPECT_TRUE(connection().commit());
    kill(backend());
    EXPECT_TRUE(connection().execute_script("DELETE FROM t WHERE a=1"));
    EXPECT_EQ(value("SELECT count(*) AS n FROM t"), "4");
}

TEST_F(PostgreSQL, connection_lost_inside_a_query_is_told)
{
    make_table();
    add_rows(20000);
    const std::string before = backend();
    At_Value printer(150, [&] { kill(before); });
    const Database_Error error = failure(SQL("SELECT a FROM t ORDER BY a"), printer);
    EXPECT_EQ(error.kind, Database_Error::CONNECTION_LOST) << error.text();
    EXPECT_TRUE(error.retryable());
    EXPECT_TRUE(error.reconnect());
    EXPECT_EQ(error.statement, R"(SELECT "a" FROM "t" ORDER BY "a")");
    EXPECT_LT(printer.count, 20000);
    EXPECT_TRUE(is_usable());
    EXPECT_NE(backend(), before);
}

TEST_F(PostgreSQL, connection_lost_inside_an_inner_query_is_told_once)
{
    make_table();
    add_rows(2000);
    const std::string before = backend();
    class Hook final : public Query_Result_Handler
    {
    public:
        explicit Hook(std::function<void()> function) : function_(std::move(function)) {}

    protected:
        bool handle_integer_i(Database_Connection& connection, int index, const char* key, ACE_INT64 value,
                              Query_Result_Printer& printer) override
        {
            if (value == 150 && function_) {
                std::exchange(function_, nullptr)();
            }
            const Printer_Array_Guard array(printer, index, key);
            Select_SQL sql = Select_SQL().table("t").select("b").where("a=:a");
            return connection.query_and_print(sql.bind(":a", value), printer, GM_FIRST_COL);
        }

    private:
        std::function<void()> function_;
    } hook([&] { kill(before); });
    Noting_Printer printer;
    const Database_Error error =
        failure(Select_SQL().table("t").select("a").order_by("a"), printer, GM_ORM_ROWS, &hook);
    EXPECT_EQ(error.kind, Database_Error::CONNECTION_LOST) << error.text();
    EXPECT_TRUE(is_usable());
}

TEST_F(PostgreSQL, connection_lost_inside_a_transaction_ends_it)
{
    make_table();
    ASSERT_TRUE(connection().begin_write());
    add_rows(3);
    kill(backend());
    EXPECT_EQ(execute_failure(Insert_SQL("t", {"a"}).row({4})).kind, Database_Error::CONNECTION_LOST);
    EXPECT_EQ(execute_failure(Insert_SQL("t", {"a"}).row({5})).kind, Database_Error::CONNECTION_LOST)
        << "a new connection would not be inside the transaction";
    EXPECT_EQ(failure(SQL("SELECT 1")).kind, Database_Error::CONNECTION_LOST);
    EXPECT_TRUE(connection().rollback());
    EXPECT_EQ(value("SELECT count(*) AS n FROM t"), "0");
}

TEST_F(PostgreSQL, connection_lost_before_the_commit_fails_it)
{
    make_table();
    ASSERT_TRUE(connection().begin_write());
    add_rows(3);
    kill(backend());
    {
        const Log_Capture log;
        EXPECT_FALSE(connection().commit());
        EXPECT_EQ(connection().last_error().kind, Database_Error::CONNECTION_LOST);
        EXPECT_EQ(log.count(LM_ERROR), 1u) << log.text();
    }
    EXPECT_EQ(value("SELECT count(*) AS n FROM t"), "0");
    ASSERT_TRUE(connection().begin_write());
    ASSERT_TRUE(connection().rollback());
}

TEST_F(PostgreSQL, connection_lost_before_the_rollback_is_rolled_back)
{
    make_table();
    ASSERT_TRUE(connection().begin_write());
    add_rows(3);
    kill(backend());
    EXPECT_TRUE(connection().rollback());
    EXPECT_EQ(value("SELECT count(*) AS n FROM t"), "0");
}

TEST_F(PostgreSQL, connection_lost_while_statements_run_is_told)
{
    make_table();
    const std::string before = backend();
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(before);
    });
    const Database_Error error = execute_failure(SQL("INSERT INTO t (b) SELECT CAST(pg_sleep(10) AS text)"));
    killer.join();
    EXPECT_EQ(error.kind, Database_Error::CONNECTION_LOST) << error.text();
    EXPECT_EQ(value("SELECT count(*) AS n FROM t"), "0");
}

TEST_F(PostgreSQL, time_limit_cancels)
{
    script("SET statement_timeout TO 100");
    const Database_Error error = failure(SQL("SELECT CAST(pg_sleep(10) AS text) AS v"));
    EXPECT_EQ(error.kind, Database_Error::CANCELLED);
    EXPECT_EQ(error.code, "57014");
    EXPECT_TRUE(is_usable());
}

TEST_F(PostgreSQL, lock_that_is_not_to_be_had_is_busy)
{
    make_table();
    add_rows(1);
    const auto other = open();
    ASSERT_TRUE(other->begin_write());
    ASSERT_TRUE(other->execute(SQL("UPDATE t SET b='x'")));
    script("SET lock_timeout TO 50");
    const Database_Error error = execute_failure(SQL("UPDATE t SET b='y'"));
    EXPECT_EQ(error.kind, Database_Error::BUSY) << error.text();
    EXPECT_TRUE(error.retryable());
    EXPECT_EQ(failure(SQL("SELECT a FROM t FOR UPDATE NOWAIT")).kind, Database_Error::STATEMENT)
        << "no such keyword is known";
    EXPECT_EQ(rows("SELECT a FROM t FOR UPDATE SKIP LOCKED"), "");
}

TEST_F(PostgreSQL, deadlock_is_busy)
{
    make_table();
    add_rows(2);
    script("SET deadlock_timeout TO 100");
    const auto other = open();
    ASSERT_TRUE(other->execute_script("SET deadlock_timeout TO 100"));
    ASSERT_TRUE(connection().begin_write());
    ASSERT_TRUE(other->begin_write());
    ASSERT_TRUE(connection().execute(SQL("UPDATE t SET b='x' WHERE a=1")));
    ASSERT_TRUE(other->execute(SQL("UPDATE t SET b='x' WHERE a=2")));
    // Whoever is refused gives way; then the other one goes on.
    const auto kind_of_update = [](Database_Connection& side, const char* sql) {
        if (side.execute(SQL(sql))) {
            return Database_Error::NONE;
        }
        const Database_Error::Kind kind = side.last_error().kind;
        EXPECT_TRUE(side.rollback());
        return kind;
    };
    Database_Error::Kind crossing = Database_Error::OTHER;
    std::thread thread([&] { crossing = kind_of_update(connection(), "UPDATE t SET b='y' WHERE a=2"); });
    const Database_Error::Kind opposite = kind_of_update(*other, "UPDATE t SET b='y' WHERE a=1");
    thread.join();
    EXPECT_EQ(std::minmax(crossing, opposite), std::minmax(Database_Error::NONE, Database_Error::BUSY));
}

TEST_F(PostgreSQL, conflict_of_serializable_transactions_is_busy)
{
    make_table();
    add_rows(1);
    ASSERT_TRUE(connection().begin_write());
    const auto other = open();
    ASSERT_TRUE(connection().execute_script("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), "{0.n=i:1}");
    ASSERT_TRUE(other->execute(SQL("UPDATE t SET b='x'")));
    EXPECT_EQ(execute_failure(SQL("UPDATE t SET b='y'")).kind, Database_Error::BUSY);
    EXPECT_TRUE(connection().rollback());
}

TEST_F(PostgreSQL, server_that_only_reads_says_so)
{
    make_table();
    script("SET default_transaction_read_only TO on");
    EXPECT_EQ(execute_failure(Insert_SQL("t", {"a"}).row({1})).kind, Database_Error::READ_ONLY);
    EXPECT_TRUE(is_usable());
}

TEST_F(PostgreSQL, statements_prepared_before_an_error_are_prepared_anew)
{
    make_table();
    add_rows(2);
    const Select_SQL sql = Select_SQL().table("t").select("a").where("a=:a");
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_EQ(rows(Select_SQL(sql).bind(":a", 1)), "{0.a=i:1}");
        failure(SQL("SELECT nowhere"));
        EXPECT_EQ(rows(Select_SQL(sql).bind(":a", 2)), "{0.a=i:2}");
    }
    EXPECT_EQ(value("SELECT count(*) AS n FROM pg_prepared_statements"), "1") << "the others are not left behind";
}

TEST_F(PostgreSQL, number_of_prepared_statements_is_bounded)
{
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(rows(Select_SQL().add_key(std::to_string(i), "n").limit(1)), "{0.n=i:" + std::to_string(i) + "}");
    }
    EXPECT_LE(std::stoi(value("SELECT count(*) AS n FROM pg_prepared_statements")), 128);
}

TEST_F(PostgreSQL, statement_whose_result_changed_fails_once)
{
    make_table();
    add_rows(1);
    const Select_SQL sql = Select_SQL().table("t").select("*").limit(1);
    EXPECT_EQ(rows(sql), "{0.a=i:1 1.b=s:1}");
    const auto other = open();
    ASSERT_TRUE(other->execute_script("ALTER TABLE t ADD COLUMN c BIGINT"));
    EXPECT_EQ(failure(sql).code, "0A000");
    EXPECT_EQ(rows(sql), "{0.a=i:1 1.b=s:1 2.c=null}");
}

TEST_F(PostgreSQL, script_that_copies_is_refused)
{
    make_table();
    {
        const Log_Capture log;
        EXPECT_FALSE(connection().execute_script("COPY t FROM STDIN"));
        EXPECT_FALSE(connection().execute_script("COPY t TO STDOUT"));
        EXPECT_EQ(log.count(LM_ERROR, "cannot copy"), 2u) << log.text();
    }
    EXPECT_TRUE(is_usable());
}

TEST_F(PostgreSQL, several_connections_work_side_by_side)
{
    make_table();
    std::vector<std::thread> threads;
    std::atomic<int> succeeded = 0;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            const auto connection = open();
            for (int turn = 0; turn < 25; ++turn) {
                succeeded += connection->execute(Insert_SQL("t", {"a"}).row({1})) ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(succeeded, 100);
    EXPECT_EQ(value("SELECT count(*) AS n FROM t"), "100");
}

TEST_F(PostgreSQL, no_transaction_stays_open_after_an_operation)
{
    make_table();
    add_rows(1000);
    const auto other = open();
    const std::string pid = backend();
    const auto state = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return value(*other, "SELECT state FROM pg_stat_activity WHERE pid=" + pid);
    };
    EXPECT_EQ(state(), "idle");
    rows("SELECT a FROM t");
    EXPECT_EQ(state(), "idle");
    rows(Select_SQL().table("t").select("a").limit(5), GM_ORM_FIRST_ROW);
    EXPECT_EQ(state(), "idle");
    At_Value printer(150, [] { throw std::runtime_error("thrown"); });
    EXPECT_THROW(connection().query_and_print(SQL("SELECT a FROM t"), printer, GM_ORM_ROWS), std::runtime_error);
    EXPECT_EQ(state(), "idle");
    failure(SQL("SELECT nowhere"));
    EXPECT_EQ(state(), "idle");
}
