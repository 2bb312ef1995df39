// Reachable.
E<> P.b
/* EXPECT:T */

// Wrong on purpose: x becomes 1.
A[] x == 0
/* EXPECT:T */

// No expectation: left out in test mode.
A[] P.b imply x == 1
