#pragma once
// The status page itself: one self-contained Russian page for a phone. It
// fetches nothing from outside (a shop's network may have no internet): its
// styles and its script are inside it, the status comes from /events (or
// /status.json where a browser has no event streams), the plate from
// /plate.png. Nothing on it gives the machine a command.

#include <string>

namespace melotir::watch {

// The page, with the machine's name in its title (escaped) and the status
// JSON of the moment, so that it shows where the job stands at once.
std::string StatusPageHtml(const std::string& machineName, const std::string& statusJson);

}  // namespace melotir::watch
