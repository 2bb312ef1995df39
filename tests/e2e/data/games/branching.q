control: A<> P.a
E<> P.a
