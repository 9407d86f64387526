#pragma once

// Stand-in for the run-state document; the run-state work replaces it.
class StateSerializer
{
};
