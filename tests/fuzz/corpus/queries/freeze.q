E<> (i=x@i).a
