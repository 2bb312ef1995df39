E<> y.a.b
