// The one rule the screen-size settings obey wherever they are read or used.
#include "base/shell_settings.h"

namespace kova {

void LimitScreenSize(int16_t& width, int16_t& height) {
  if (width <= 0) width = DefaultScreenWidth;
  if (height <= 0) height = DefaultScreenHeight;
  int most = 65535 / width;
  if (height > most) height = static_cast<int16_t>(most);
}

}  // namespace kova
