#include "catalog/cli/address.h"

#include <gtest/gtest.h>

using namespace catalog::cli;

TEST(Address, host_and_port)
{
    std::string host;
    std::uint16_t port = 0;
    ASSERT_TRUE(read_address("db1:8765", host, port));
    EXPECT_EQ(host, "db1");
    EXPECT_EQ(port, 8765);
    ASSERT_TRUE(read_address("[::1]:1", host, port));
    EXPECT_EQ(host, "::1");
    ASSERT_TRUE(read_address(":0", host, port));
    EXPECT_EQ(host, "");
    for (const char* wrong : {"", "db1", "db1:", "db1:x", "db1:65536", "db1:-1", "db1:1 ", "::1:80"}) {
        EXPECT_FALSE(read_address(wrong, host, port)) << wrong;
    }
}

TEST(Address, scheme_of_a_service_says_protocol_and_tls)
{
    struct Case
    {
        const char* text;
        bool json_rpc;
        bool tls;
    };
    for (const Case& expected : {Case{"http://db1:8765", false, false}, Case{"https://db1:8765/", false, true},
                                 Case{"ws://db1:8765", true, false}, Case{"wss://db1:8765", true, true}})
    {
        Server_Url url;
        std::string fault;
        ASSERT_TRUE(read_server_url(expected.text, url, fault)) << expected.text;
        EXPECT_EQ(url.json_rpc, expected.json_rpc) << expected.text;
        EXPECT_EQ(url.tls, expected.tls) << expected.text;
        EXPECT_EQ(url.host, "db1");
        EXPECT_EQ(url.port, 8765);
        EXPECT_EQ(fault, "");
    }
}

TEST(Address, what_names_no_service_is_refused_without_being_repeated)
{
    for (const char* wrong :
         {"", "db1:8765", "ftp://db1:8765", "http://db1", "http://:8765", "http://db1:0", "http://db1:8765/rpc",
          "http://me:secret@db1:8765", "ws://db1:8765?key=secret", "ws://db1:8765#secret", "HTTP//db1:1"})
    {
        Server_Url url;
        std::string fault;
        EXPECT_FALSE(read_server_url(wrong, url, fault)) << wrong;
        EXPECT_NE(fault, "") << wrong;
        EXPECT_EQ(fault.find("secret"), std::string::npos) << fault;
    }
}
