// Reachable.
E<> P.b

// Violated: x becomes 1.
A[] x == 0

/* Holds. */
A[] P.b imply x == 1
