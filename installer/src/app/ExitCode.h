#pragma once

// The application's outcome code.
enum ExitCode
{
    EXIT_DONE = 0,
    EXIT_CANCELLED = 1,
    EXIT_RESTART = 2,
    EXIT_STEP_EXECUTION_ERROR = 3
};
