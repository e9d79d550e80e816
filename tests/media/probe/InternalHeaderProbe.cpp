// Must not compile: the media layer's own headers are on no other module's include path.
#include "media/AssetState.h"
