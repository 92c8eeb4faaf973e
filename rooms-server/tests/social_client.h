#pragma once
// Short forms of the social calls for the tests, over real HTTP.

#include "test_client.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ruvo::rooms::test {

// The users of the social tests.
inline const Headers ana = bearer("dev:ana:Ana");
inline const Headers bia = bearer("dev:bia:Bia");
inline const Headers cai = bearer("dev:cai:Caio");

// GET /v1/me, expected to succeed.
nlohmann::json me(unsigned short port, const Headers& who);
// GET of a path, expected to answer `status`; answers the body.
nlohmann::json get_json(unsigned short port, const std::string& path, const Headers& who, unsigned status = 200);
Reply post(unsigned short port, const std::string& path, const Headers& who, const std::string& body);
// POST of a JSON body, expected to answer `status`; answers the body.
nlohmann::json post_ok(unsigned short port, const std::string& path, const Headers& who, const nlohmann::json& body,
                       unsigned status = 200);
// Makes the two users friends: one asks by uid, the other accepts.
void befriend(unsigned short port, const Headers& a, const Headers& b);
// A new room of `who`; answers its code.
std::string new_room(unsigned short port, const Headers& who, const std::string& title);
// The "uid" members of a list of people.
nlohmann::json uids(const nlohmann::json& people);

}  // namespace ruvo::rooms::test
