# Third-party libraries, each attached to the one module that uses it.
# (Modules add their own lines here as they come to need a library.)
