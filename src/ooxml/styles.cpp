#include "ooxml/styles.hpp"
