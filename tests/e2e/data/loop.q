E<> P.open && x > 5
A[] P.bounded imply x <= 2
A[] not deadlock
E<> deadlock
