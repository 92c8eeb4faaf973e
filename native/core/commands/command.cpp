#include "core/commands/command.h"

#include "core/json_text.h"

namespace ruvo {

void Resolver::reply(const nlohmann::json& value) && {
    std::exchange(done_, {})(CallResult::reply(write_json(value)));
}

void Resolver::refuse(std::string text) && {
    std::exchange(done_, {})(CallResult::refusal(std::move(text)));
}

}  // namespace ruvo
