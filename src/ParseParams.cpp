#include "ParseParams.h"

namespace webcrate {

ParamList ParseParams(TextView text) {
  bool quoting = false;
  size_t count = 1;  // one-based number of the parameter being filled
  ParamList list(1);
  bool previous_is_space = false;  // nothing before the first character
  for (Char c : text) {
    list.resize(count + 1);
    if (c == WEBCRATE_TEXT('"')) {
      quoting = !quoting;
    } else if (c == WEBCRATE_TEXT(' ')) {
      if (quoting) {
        list[count - 1] += c;
      } else if (!previous_is_space) {
        ++count;
        list.resize(count + 1);
      }
    } else {
      list[count - 1] += c;
    }
    previous_is_space = (c == WEBCRATE_TEXT(' '));
  }
  return list;
}

}  // namespace webcrate
