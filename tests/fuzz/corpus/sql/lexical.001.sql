SELECT '螺丝' FROM ITEMS;
  零件 '多余