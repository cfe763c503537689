# Tests of the lane views.
