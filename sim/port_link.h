// A stable name for the simulated board: a symbolic link to its current
// pseudo-terminal, as a /dev/serial/by-id name is to a board's node, so that
// a program can open the same name after the board was plugged back in on a
// new terminal.
#pragma once

#include <string>

namespace sim {

// Points `link` at `target`: the link is made under a temporary name beside
// it and renamed into place, so that whoever looks finds the old target or
// the new one, never a half-made link and never none. An existing link is
// replaced; anything else at `link` is left alone (false, errno EEXIST).
bool PlaceLink(const std::string& link, const std::string& target);

// Removes `link` if it still points at `target`; a link someone else has
// placed since stays.
void RemoveLink(const std::string& link, const std::string& target);

}  // namespace sim
