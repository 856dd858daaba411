#pragma once

// Quillary's public interface: the configuration with its presets, the container layer
// that draws a layered image stack, and the interfaces through which it reads a stack.

#include "stackedimage/jrstackedimageconfiguration.h"
#include "stackedimage/jrstackedimagecontainerlayer.h"
#include "stackedimage/layerstackprotocols.h"
