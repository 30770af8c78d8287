#pragma once

/** What a queued request's action is told: start when it leaves the send queue, then exactly one
    of done_error and done_success. */
enum class SendQueueAction
{
    start        = 0,
    done_error   = 1,
    done_success = 2
};
