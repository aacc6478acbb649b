"""Helper programs: the catalogue generator and a load probe for the reference target."""
