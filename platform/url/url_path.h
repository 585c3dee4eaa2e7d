// Path segments of hierarchical URLs: ending one segment ("." and ".." resolved, "%2e" counted
// as a dot, the Windows drive letter rule of file URLs) and shortening a path.
#pragma once

#include <string>
#include <vector>

namespace platform::url {

void shorten_path(std::vector<std::string>& path, bool is_file);

// Ends the segment in `buffer` (already percent-encoded) and clears it. `at_slash` tells
// whether a path separator ended it (then "." and ".." leave no empty segment behind).
void end_path_segment(std::vector<std::string>& path, std::string& buffer, bool at_slash,
                      bool is_file);

}  // namespace platform::url
