/*
 * Gives the abstract listener its virtual destructor, defined out of line.
 */
#include "server/progress_listener.h"

progress_listener::~progress_listener() = default;
