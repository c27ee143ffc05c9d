/*
 * Builds the object names from the application id and converts a launch to and from the bytes of
 * its message.
 */
#include "single_instance/second_launch_message.h"

#include "base/text.h"

namespace velmora {

SecondLaunchObjectNames second_launch_object_names(std::string_view app_id) {
  const std::string id(app_id);
  return {id + "-sim", id + "-sic", id + "-siw"};
}

std::string encode_second_launch_data(std::string_view working_directory,
                                      const std::vector<std::string>& arguments) {
  std::string data(working_directory);
  data += '|';
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) data += '|';
    data += arguments[i];
  }
  data += '\0';
  return data;
}

SecondLaunch decode_second_launch_data(std::string_view data) {
  const std::string text = text::utf8_lossy(data.substr(0, data.find('\0')));
  SecondLaunch launch;
  const size_t first_bar = text.find('|');
  launch.working_directory = text.substr(0, first_bar);
  if (first_bar == std::string::npos) return launch;
  for (size_t start = first_bar + 1;;) {
    const size_t bar = text.find('|', start);
    // For the last piece `bar` is npos, and the oversized count makes substr() stop at the end of
    // the text. "/a|x|y" gives "x" and "y"; "/a|", sent for no arguments, gives one empty
    // argument.
    launch.arguments.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return launch;
}

}  // namespace velmora
