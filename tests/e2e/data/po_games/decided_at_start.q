control: A<> P.start
{ P.start } control: A<> P.start
control: A[] not P.start
{ P.start } control: A[] not P.start
