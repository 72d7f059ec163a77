select FItemID from lxmaterial m where exists (select * from lxmaterial c2
  where c2.FItemID = 20 and lxmaterial.FItemID = 10)