// image_lzhuf_reference.h — kept only for fuzz/harness.h, which includes it by this name; the
// plain LZHUF decoder and encoder live in tests/oracle/lzhuf.h.
#pragma once

#include "oracle/lzhuf.h"
