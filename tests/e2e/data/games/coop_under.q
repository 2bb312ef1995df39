strategy C = E<> control: A<> P.goal
E<> P.goal under C
E<> P.mid under C
A<> P.goal under C
E<> P.start && x > 4 under C
