E<> P(0).busy && x > 2
A[] not deadlock
A<> P(1).done
P(0).idle --> P(0).done
E[] i <= 3 and k < 3
A[] forall (n : int[0,1]) P(n).busy imply x <= 5
sup: i, k
inf{P(0).busy}: x
