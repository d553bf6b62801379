// Chains of relative symbolic links from S65.h to the file they name, tabellen/start.h, laid out
// inside a test's own folder: the same chains for the replacement alone and for the real run.
#pragma once

#include "tool_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct LinkChain {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name and what it points to
};

inline const std::vector<LinkChain>& link_chains()
{
    static const std::vector<LinkChain> chains = {
        {"one relative link", {{"S65.h", "tabellen/start.h"}}},
        {"two relative links through another folder",
         {{"S65.h", "zwischen/weiter.h"}, {"zwischen/weiter.h", "../tabellen/start.h"}}},
    };
    return chains;
}

// The file at the chain's end, relative to the folder.
inline const char* const kChainEnd = "tabellen/start.h";

// Writes `old` with `permissions` at the chain's end and lays the chain's links to it.
inline void lay_link_chain(const ToolFolder& folder, const LinkChain& chain, const std::string& old,
                           std::filesystem::perms permissions)
{
    std::filesystem::create_directory(folder.work() / "tabellen");
    std::filesystem::create_directory(folder.work() / "zwischen");
    folder.write(kChainEnd, old);
    std::filesystem::permissions(folder.work() / kChainEnd, permissions);
    for (const auto& [name, to] : chain.links) {
        std::filesystem::create_symlink(to, folder.work() / name);
    }
}

// Every link still points where it did, and the chain's end got `now` in place, with its
// permissions and no file left beside it.
inline void expect_link_chain_kept(const ToolFolder& folder, const LinkChain& chain, const std::string& now,
                                   std::filesystem::perms permissions)
{
    namespace fs = std::filesystem;
    for (const auto& [name, to] : chain.links) {
        EXPECT_EQ(fs::read_symlink(folder.work() / name), to);
    }
    EXPECT_TRUE(folder.read(kChainEnd) == now) << "the file at the chain's end";
    EXPECT_EQ(fs::status(folder.work() / kChainEnd).permissions(), permissions);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.work() / "tabellen"), fs::directory_iterator()), 1);
}

}  // namespace testing_support
