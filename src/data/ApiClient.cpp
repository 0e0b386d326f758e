#include "data/ApiClient.h"
