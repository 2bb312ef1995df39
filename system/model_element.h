#ifndef ZORVEL_SYSTEM_MODEL_ELEMENT_H
#define ZORVEL_SYSTEM_MODEL_ELEMENT_H

// The visitor over the compiled network: a System takes it through every
// static process, a process through its locations (in number order) and its
// edges, then each element calls its own operation.

class System;
class Process;
class Location;
class Edge;

class ModelVisitor
{
public:
    virtual ~ModelVisitor();

    virtual void visitSystem(System& system) = 0;
    virtual void visitProcess(Process& process) = 0;
    virtual void visitLocation(Location& location) = 0;
    virtual void visitEdge(Edge& edge) = 0;
};

/// Common base of System, Process, Location and Edge.
class ModelElement
{
public:
    virtual ~ModelElement();
    virtual void accept(ModelVisitor& visitor) = 0;
};

#endif
