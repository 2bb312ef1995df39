control: A[] A<> P.b
control: A<> P.b
control: A[] (not P.trap && A<> P.b)
