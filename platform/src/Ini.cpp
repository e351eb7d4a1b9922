// Implemented with its tests.
