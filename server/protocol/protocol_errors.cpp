/*
 * Gives the four exception classes one home for their virtual destructors.
 */
#include "server/protocol/protocol_errors.h"

protocol_error::~protocol_error() = default;
unknown_command_error::~unknown_command_error() = default;
unexpected_command_error::~unexpected_command_error() = default;
protocol::ProtocolError::~ProtocolError() = default;
