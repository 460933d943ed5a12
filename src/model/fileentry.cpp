#include "fileentry.h"
